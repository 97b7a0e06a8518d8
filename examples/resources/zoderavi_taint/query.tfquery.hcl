# Every taint of the organization, shown as key=value.
list "zoderavi_taint" "all" {
  provider = zoderavi
}
