# Every annotation of the organisation; the data source takes no arguments.
data "zoderavi_annotations" "all" {}

output "annotation_keys" {
  value = [for item in data.zoderavi_annotations.all.items : item.key]
}
