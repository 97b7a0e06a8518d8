# The service generates the key pair; the state keeps its public half only.
resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
  type    = "ed25519"
}

# An RSA key of 4096 bits. Changing any attribute replaces the key.
resource "zoderavi_ssh_key" "legacy" {
  name    = "legacy"
  comment = "legacy-systems@example.com"
  type    = "rsa"
  bits    = 4096
}

output "deploy_authorized_key" {
  value = zoderavi_ssh_key.deploy.public_key
}
