# Every server of the organisation.
data "zoderavi_servers" "all" {}

# Filtered by the service: ready bastions only.
data "zoderavi_servers" "bastions" {
  role   = "bastion"
  status = "ready"
}

output "bastion_addresses" {
  value = [for s in data.zoderavi_servers.bastions.items : s.public_ip_address]
}
