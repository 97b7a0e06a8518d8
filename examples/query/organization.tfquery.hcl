# Everything the organization holds, by type. Raise limit (100 when left out)
# for a larger organization.
list "zoderavi_ssh_key" "keys" {
  provider = zoderavi
  limit    = 1000
}

list "zoderavi_server" "servers" {
  provider = zoderavi
  limit    = 1000
}

list "zoderavi_label" "labels" {
  provider = zoderavi
  limit    = 1000
}

list "zoderavi_annotation" "annotations" {
  provider = zoderavi
  limit    = 1000
}

list "zoderavi_taint" "taints" {
  provider = zoderavi
  limit    = 1000
}
