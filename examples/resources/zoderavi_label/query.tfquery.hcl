# Every label of the organization, shown as key=value.
list "zoderavi_label" "all" {
  provider = zoderavi
}
