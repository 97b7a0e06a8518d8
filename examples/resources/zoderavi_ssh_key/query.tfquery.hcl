# Every key whose name holds "deploy" (in any letter case).
list "zoderavi_ssh_key" "deploy" {
  provider = zoderavi

  config {
    name_contains = "deploy"
  }
}
