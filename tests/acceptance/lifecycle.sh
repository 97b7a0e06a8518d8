#!/usr/bin/env bash
# Acceptance: a real CLI (Terraform or OpenTofu) runs the built provider against the stand-in
# service: one of each resource and every data source are created and read, a
# second plan shows no changes, an update applies in place, imports are read
# back without a diff, and destroy removes everything.
#   lifecycle.sh <dir holding terraform-provider-zoderavi> <zoderavi-standin binary> <repository root> <terraform|tofu>
# Exits 77 (skipped) when no CLI is available.
set -euo pipefail

provider_dir=$1
standin=$2
repo_root=$3
cli_name=${4:-tofu}

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "${cli_name}" "${repo_root}"

make_work

# Fresh credentials for this run; the stand-in and the provider read the same variables.
fresh_credentials acc

start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"

use_dev_overrides "${provider_dir}" "${work}"
cd "${work}/config"

write_config() {  # <hostname> <label value> <taint effect>
  cat > main.tf <<TF
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}

resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
  type    = "ed25519"
}
resource "zoderavi_server" "web" {
  hostname           = "$1"
  private_ip_address = "10.0.0.10"
  role               = "agent"
  ssh_key_id         = zoderavi_ssh_key.deploy.id
  ssh_user           = "ubuntu"
}
resource "zoderavi_label" "env" {
  key   = "env"
  value = "$2"
}
resource "zoderavi_annotation" "owner" {
  key   = "owner"
  value = "platform <team> & co"
}
resource "zoderavi_taint" "gpu" {
  key    = "gpu"
  value  = "true"
  effect = "$3"
}

data "zoderavi_servers" "agents" {
  role       = "agent"
  depends_on = [zoderavi_server.web]
}
data "zoderavi_ssh_keys" "deploy" {
  name_contains = "DEPLOY"
  depends_on    = [zoderavi_ssh_key.deploy]
}
data "zoderavi_labels" "all" { depends_on = [zoderavi_label.env] }
data "zoderavi_annotations" "all" { depends_on = [zoderavi_annotation.owner] }
data "zoderavi_taints" "all" { depends_on = [zoderavi_taint.gpu] }

output "agents" { value = [for s in data.zoderavi_servers.agents.items : s.hostname] }
output "keys" { value = [for k in data.zoderavi_ssh_keys.deploy.keys : k.fingerprint] }
output "fingerprint" { value = zoderavi_ssh_key.deploy.fingerprint }
output "labels" { value = [for l in data.zoderavi_labels.all.items : "\${l.key}=\${l.value}"] }
output "annotation_raw" { value = data.zoderavi_annotations.all.items[0].raw }
output "taints" { value = [for t in data.zoderavi_taints.all.items : t.effect] }
output "server_id" { value = zoderavi_server.web.id }
output "label_id" { value = zoderavi_label.env.id }
TF
}

# Flags go before the addresses: the CLI takes what follows them as addresses.
run() { local cmd=$1; shift; timeout 180 "${cli}" "${cmd}" -input=false -no-color "$@" > "${work}/last.log" 2>&1; }
# A plan with no changes exits 0 with -detailed-exitcode (2 means changes).
no_changes() { run plan -detailed-exitcode || fail "$1: the plan is not empty"; }
out() { timeout 60 "${cli}" output -no-color -json "$1"; }

write_config web-1 dev NoSchedule
run apply -auto-approve || fail "first apply"
no_changes "after the first apply"
[ "$(out agents)" = '["web-1"]' ] || fail "agents: $(out agents)"
[ "$(out keys)" = "[$(out fingerprint)]" ] || fail "keys: $(out keys) vs $(out fingerprint)"
[ "$(out labels)" = '["env=dev"]' ] || fail "labels: $(out labels)"
[ "$(out taints)" = '["NoSchedule"]' ] || fail "taints: $(out taints)"
out annotation_raw | grep -q 'platform \\\\u003cteam\\\\u003e \\\\u0026 co' || fail "annotation raw: $(out annotation_raw)"

write_config web-2 prod NoExecute
run plan || fail "update plan"
grep -q "update in-place" "${work}/last.log" || fail "the update is not planned in place"
if grep -q "must be replaced" "${work}/last.log"; then fail "the update plans a replacement"; fi
run apply -auto-approve || fail "update apply"
no_changes "after the update"
[ "$(out agents)" = '["web-2"]' ] || fail "agents after update: $(out agents)"
[ "$(out labels)" = '["env=prod"]' ] || fail "labels after update: $(out labels)"

server_id=$(out server_id | tr -d '"')
label_id=$(out label_id | tr -d '"')
timeout 60 "${cli}" state rm -no-color zoderavi_server.web zoderavi_label.env > "${work}/last.log" 2>&1 || fail "state rm"
run import zoderavi_server.web "${server_id}" || fail "import server"
run import zoderavi_label.env "${label_id}" || fail "import label"
no_changes "after the imports"

run destroy -auto-approve || fail "destroy"
for kind in servers ssh labels annotations taints; do
  left=$(curl -fsS -H "Authorization: Bearer ${ZODERAVI_TOKEN}" "${ZODERAVI_ADDR}/${kind}")
  [ "${left}" = "[]" ] || fail "${kind} left after destroy: ${left}"
done
echo "PASS: create, no-change plan, in-place update, import and destroy of every type"
