resource "zoderavi_label" "env" {
  key   = "env"
  value = "production"
}
