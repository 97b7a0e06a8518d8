resource "zoderavi_annotation" "owner" {
  key   = "owner"
  value = "platform-team@example.com"
}
