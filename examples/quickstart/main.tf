# One of each object, against the stand-in service that scripts/run starts.
# The provider reads its address, token and organisation from ZODERAVI_* variables.
terraform {
  required_providers {
    zoderavi = {
      # No registry host: each CLI installs it under its own registry's address,
      # which is the one it reads back from the state.
      source = "rorivad/zoderavi"
    }
  }
}

provider "zoderavi" {}

resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
  type    = "ed25519"
}

resource "zoderavi_server" "web" {
  hostname           = "web-1"
  private_ip_address = "10.0.0.10"
  role               = "agent"
  ssh_key_id         = zoderavi_ssh_key.deploy.id
  ssh_user           = "ubuntu"
}

resource "zoderavi_label" "env" {
  key   = "env"
  value = "dev"
}

resource "zoderavi_annotation" "owner" {
  key   = "owner"
  value = "platform-team"
}

resource "zoderavi_taint" "gpu" {
  key    = "gpu"
  value  = "true"
  effect = "NoSchedule"
}

data "zoderavi_servers" "agents" {
  role       = "agent"
  depends_on = [zoderavi_server.web]
}

output "agent_hostnames" {
  value = [for s in data.zoderavi_servers.agents.items : s.hostname]
}

output "deploy_key_fingerprint" {
  value = zoderavi_ssh_key.deploy.fingerprint
}
