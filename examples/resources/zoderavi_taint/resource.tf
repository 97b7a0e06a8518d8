# Effect is one of NoSchedule, NoExecute or PreferNoSchedule.
resource "zoderavi_taint" "gpu" {
  key    = "gpu"
  value  = "true"
  effect = "NoSchedule"
}
