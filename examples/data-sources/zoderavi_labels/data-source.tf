# Every label of the organisation; the data source takes no arguments.
data "zoderavi_labels" "all" {}

output "label_keys" {
  value = [for item in data.zoderavi_labels.all.items : item.key]
}
