# Every annotation of the organization, shown as key=value.
list "zoderavi_annotation" "all" {
  provider = zoderavi
}
