# Every taint of the organisation; the data source takes no arguments.
data "zoderavi_taints" "all" {}

output "taint_keys" {
  value = [for item in data.zoderavi_taints.all.items : item.key]
}
