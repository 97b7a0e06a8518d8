#!/usr/bin/env bash
# Acceptance: a full plan, apply, import and destroy under TF_LOG=trace with a
# real CLI against the stand-in, with distinctive credentials. The provider's
# structured entries must reach the host's log (parsed, not as raw lines), and
# no credential and no private key may appear in any log line, in the CLI's
# output (diagnostics included) or in the state.
#   log_secrets.sh <CLI name (cli_env.sh)> <dir holding terraform-provider-zoderavi> <zoderavi-standin> <repository root>
# Exits 77 (skipped) when that CLI is not available.
set -euo pipefail

which_cli=$1
provider_dir=$2
standin=$3
repo_root=$4

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "${which_cli}" "${repo_root}"
# Ephemeral resources: Terraform 1.10, OpenTofu 1.11.
ephemeral=0
cli_supports 10 11 && ephemeral=1

make_work
fail_log=last.out  # each command's output

rand() { od -An -N8 -tx1 /dev/urandom | tr -d ' \n'; }
token="tok-$(rand)"
api_key="apikey-$(rand)"
org_key="orgkey-$(rand)"
org_secret="orgsecret-$(rand)"
export ZODERAVI_ORG_ID="5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c"

start_standin "${standin}" ZODERAVI_TOKEN="${token}" ZODERAVI_API_KEY="${api_key}" ZODERAVI_ORG_KEY="${org_key}" \
  ZODERAVI_ORG_SECRET="${org_secret}"
export ZODERAVI_ADDR="${standin_addr}"

# The provider gets the bearer token and the org key and secret from the
# environment, the API key from a sensitive variable in the provider block.
export ZODERAVI_TOKEN="${token}" ZODERAVI_ORG_KEY="${org_key}" ZODERAVI_ORG_SECRET="${org_secret}"
export TF_VAR_api_key="${api_key}"
unset ZODERAVI_API_KEY TF_LOG TF_LOG_PROVIDER TF_LOG_CORE

use_dev_overrides "${provider_dir}" "${work}"
mkdir -p "${work}/logs"
cd "${work}/config"

cat > main.tf <<'TF'
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
variable "api_key" {
  type      = string
  sensitive = true
}
provider "zoderavi" {
  api_key = var.api_key
}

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
  value = "platform"
}
resource "zoderavi_taint" "gpu" {
  key    = "gpu"
  value  = "true"
  effect = "NoSchedule"
}
data "zoderavi_servers" "all" { depends_on = [zoderavi_server.web] }
data "zoderavi_ssh_keys" "all" { depends_on = [zoderavi_ssh_key.deploy] }
data "zoderavi_labels" "all" { depends_on = [zoderavi_label.env] }
data "zoderavi_annotations" "all" { depends_on = [zoderavi_annotation.owner] }
data "zoderavi_taints" "all" { depends_on = [zoderavi_taint.gpu] }

output "key_id" { value = zoderavi_ssh_key.deploy.id }
output "server_id" { value = zoderavi_server.web.id }
output "label_id" { value = zoderavi_label.env.id }
TF

# Terraform reveals the private key through the ephemeral resource and hands
# it to a provisioner, as a configuration would to reach the server, where the
# CLI has ephemeral resources.
if [ "${ephemeral}" -eq 1 ]; then
  cat > ephemeral.tf <<'TF'
ephemeral "zoderavi_ssh_key_private" "deploy" {
  id = zoderavi_ssh_key.deploy.id
}
resource "terraform_data" "uses_key" {
  provisioner "local-exec" {
    command     = "test -n \"$KEY\""
    environment = { KEY = ephemeral.zoderavi_ssh_key_private.deploy.private_key_pem }
  }
}
TF
fi

step=0
# run <expect: ok|fail> <level> <command> <flags and arguments...>: one CLI command with its own log file.
run() {
  local expect=$1 level=$2
  shift 2
  step=$((step + 1))
  local cmd=$1
  shift
  local name="${step}-${cmd}"
  set +e
  # Flags go before the addresses: the CLI takes what follows them as addresses.
  TF_LOG="${level}" TF_LOG_PATH="${work}/logs/${name}.log" timeout 300 "${cli}" "${cmd}" -input=false -no-color "$@" \
    > "${work}/logs/${name}.out" 2>&1
  local rc=$?
  set -e
  cp "${work}/logs/${name}.out" "${work}/last.out"
  if [ "${expect}" = ok ] && [ "${rc}" -ne 0 ]; then fail "${name} exited with ${rc}"; fi
  if [ "${expect}" = fail ] && [ "${rc}" -eq 0 ]; then fail "${name} succeeded but should have failed"; fi
  last_log="${work}/logs/${name}.log"
}
out() { timeout 60 "${cli}" output -no-color -raw "$1"; }

run ok trace apply -auto-approve
apply_log=${last_log}
key_id=$(out key_id)
server_id=$(out server_id)
label_id=$(out label_id)
run ok trace plan -detailed-exitcode

# Import: the server with the import command, the label with an import block.
timeout 60 "${cli}" state rm -no-color zoderavi_server.web zoderavi_label.env > "${work}/last.out" 2>&1 || fail "state rm"
run ok trace import zoderavi_server.web "${server_id}"
cat > import.tf <<TF
import {
  to = zoderavi_label.env
  id = "${label_id}"
}
TF
run ok trace apply -auto-approve
rm import.tf
# A failing import: a diagnostic from the provider's read of a missing object.
timeout 60 "${cli}" state rm -no-color zoderavi_annotation.owner > "${work}/last.out" 2>&1 || fail "state rm annotation"
run fail trace import zoderavi_annotation.owner "00000000-0000-4000-8000-000000000000"
grep -q "non-existent" "${work}/last.out" || fail "the failed import shows no diagnostic"
run ok debug plan
debug_log=${last_log}
cp terraform.tfstate* "${work}/logs/"

# The private key the service holds for the key pair (only the provider's
# ephemeral read may have seen it); a line from its middle is distinctive.
private_line=$(curl -fsS -H "Authorization: Bearer ${token}" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" \
  "${ZODERAVI_ADDR}/ssh/${key_id}?reveal=true" |
  python3 -c 'import json,sys; lines=json.load(sys.stdin)["private_key"].strip().splitlines(); print(lines[len(lines)//2])')
[ -n "${private_line}" ] || fail "no private key to look for"

run ok trace destroy -auto-approve

# The logs hold the provider's own entries, read by the host as structured entries.
grep -q "provider.terraform-provider-zoderavi: Sending HTTP request" "${apply_log}" || fail "no HTTP entries in the trace log"
grep -q "@module=provider.http" "${apply_log}" || fail "the HTTP entries lost their fields"
grep -q "tf_rpc=ApplyResourceChange" "${apply_log}" || fail "no RPC entries in the trace log"
grep -q "Authorization: \[MASKED\]" "${apply_log}" || fail "no masked credential header in the trace log"
if [ "${ephemeral}" -eq 1 ]; then
  grep -q "tf_rpc=OpenEphemeralResource" "${apply_log}" || fail "the private key was never revealed"
fi
grep -q "provider.terraform-provider-zoderavi: Sending HTTP request" "${debug_log}" || fail "no HTTP entries at debug"
if grep -q "HTTP response headers and body" "${debug_log}"; then fail "bodies logged at debug"; fi
if grep -h '{"@level"' "${work}"/logs/*.log | head -n 3 | grep .; then fail "the host did not read these lines as entries"; fi

status=0
for needle in "${token}" "${api_key}" "${org_key}" "${org_secret}" "${private_line}"; do
  if hits=$(grep -rlF -- "${needle}" "${work}/logs"); then
    echo "FAIL (${which_cli}): a secret appears in: ${hits}" >&2
    grep -rhF -- "${needle}" "${work}/logs" | head -n 3 | cut -c1-300 >&2
    status=1
  fi
done
[ "${status}" -eq 0 ] || exit 1
lines=$(cat "${work}"/logs/*.log | wc -l)
echo "PASS (${which_cli}): ${lines} log lines, CLI output and state hold no credential and no private key"
