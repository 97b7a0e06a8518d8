resource "zoderavi_ssh_key" "ops" {
  name    = "ops"
  comment = "ops@example.com"
  type    = "ed25519"
}

# An agent reachable on the private network only.
resource "zoderavi_server" "worker" {
  hostname           = "worker-1"
  private_ip_address = "10.0.1.21"
  role               = "agent"
  ssh_key_id         = zoderavi_ssh_key.ops.id
  ssh_user           = "ubuntu"
}

# A bastion needs a public address; the provider refuses one without it
# before anything is sent.
resource "zoderavi_server" "bastion" {
  hostname           = "bastion-1"
  private_ip_address = "10.0.0.2"
  public_ip_address  = "203.0.113.10"
  role               = "bastion"
  status             = "ready"
  ssh_key_id         = zoderavi_ssh_key.ops.id
  ssh_user           = "ubuntu"
}
