# Filtered in the provider: names containing "deploy" (in any letter case).
data "zoderavi_ssh_keys" "deploy" {
  name_contains = "deploy"
}

output "deploy_fingerprints" {
  value = [for k in data.zoderavi_ssh_keys.deploy.keys : k.fingerprint]
}
