#!/usr/bin/env bash
# Acceptance: resource identity with a CLI that has it (Terraform 1.12,
# OpenTofu 1.12) against the stand-in. One object of each type is created and
# the state holds its identity (id and organisation); every object is dropped
# from the state and imported again with an import block that names it by its
# identity, and the plan after that is empty; an identity of another
# organisation is refused; import by id string keeps working beside it.
#   identity.sh <dir holding terraform-provider-zoderavi> <zoderavi-standin binary> <repository root> <CLI name>
# Exits 77 (skipped) when that CLI is missing or has no resource identity.
set -euo pipefail

provider_dir=$1
standin=$2
repo_root=$3

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "$4" "${repo_root}"
need_cli 12 12 "resource identity"

make_work
fresh_credentials acc
start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"
use_dev_overrides "${provider_dir}" "${work}"
cd "${work}/config"

types=(zoderavi_ssh_key zoderavi_server zoderavi_label zoderavi_annotation zoderavi_taint)
cat > main.tf <<'TF'
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}

# Type and size are not in the service's record, so an imported key has
# none in its state: a configuration that sets them would replace it.
resource "zoderavi_ssh_key" "r" {
  name    = "deploy"
  comment = "deploy@example.com"
}
resource "zoderavi_server" "r" {
  hostname           = "web-1"
  private_ip_address = "10.0.0.10"
  role               = "agent"
  ssh_key_id         = zoderavi_ssh_key.r.id
  ssh_user           = "ubuntu"
}
resource "zoderavi_label" "r" {
  key   = "env"
  value = "dev"
}
resource "zoderavi_annotation" "r" {
  key   = "owner"
  value = "platform"
}
resource "zoderavi_taint" "r" {
  key    = "gpu"
  value  = "true"
  effect = "NoSchedule"
}
TF

run() { local cmd=$1; shift; timeout 180 "${cli}" "${cmd}" -input=false -no-color "$@" > "${work}/last.log" 2>&1; }
no_changes() { run plan -detailed-exitcode || fail "$1: the plan is not empty"; }
# "<id> <organization_id>" of each managed object's identity in the state, by address.
identities() {
  timeout 60 "${cli}" show -json -no-color | python3 -c '
import json, sys
doc = json.load(sys.stdin)
for r in doc.get("values", {}).get("root_module", {}).get("resources", []):
    i = r.get("identity") or {}
    print(r["address"], i.get("id", "-"), i.get("organization_id", "-"), r["values"]["id"])'
}

run apply -auto-approve || fail "apply"
identities > "${work}/created"
[ "$(wc -l < "${work}/created")" -eq 5 ] || fail "not five objects in the state: $(cat "${work}/created")"
while read -r address id org state_id; do
  [ "${id}" = "${state_id}" ] || fail "${address}: identity id ${id}, state id ${state_id}"
  [ "${org}" = "${ZODERAVI_ORG_ID}" ] || fail "${address}: identity organization ${org}"
done < "${work}/created"
no_changes "after the apply"
# A refresh keeps every identity as it was.
run apply -refresh-only -auto-approve || fail "refresh"
identities > "${work}/refreshed"
diff "${work}/created" "${work}/refreshed" > /dev/null || fail "a refresh changed an identity: $(diff "${work}/created" "${work}/refreshed")"

# Every object leaves the state and comes back by an import block with its identity
# (the organisation left out for the label: the provider's own is taken).
timeout 60 "${cli}" state rm -no-color "${types[@]/%/.r}" > "${work}/last.log" 2>&1 || fail "state rm"
: > imports.tf
while read -r address id org _; do
  if [ "${address}" = zoderavi_label.r ]; then
    printf 'import {\n  to       = %s\n  identity = { id = "%s" }\n}\n' "${address}" "${id}" >> imports.tf
  else
    printf 'import {\n  to       = %s\n  identity = { id = "%s", organization_id = "%s" }\n}\n' \
      "${address}" "${id}" "${org}" >> imports.tf
  fi
done < "${work}/created"
run plan || fail "plan of the imports"
grep -q "5 to import, 0 to add, 0 to change, 0 to destroy" "${work}/last.log" ||
  fail "the imports are not planned as imports only"
run apply -auto-approve || fail "apply of the imports"
identities > "${work}/imported"
diff "${work}/created" "${work}/imported" > /dev/null || fail "the imports differ: $(diff "${work}/created" "${work}/imported")"
rm imports.tf
no_changes "after the imports by identity"

# An identity of another organisation is refused, naming both.
label_id=$(awk '$1 == "zoderavi_label.r" {print $2}' "${work}/created")
timeout 60 "${cli}" state rm -no-color zoderavi_label.r > "${work}/last.log" 2>&1 || fail "state rm label"
other_org=0a0b0c0d-1d2e-4f5a-8b6c-7d8e9f0a1b2c
printf 'import {\n  to       = zoderavi_label.r\n  identity = { id = "%s", organization_id = "%s" }\n}\n' \
  "${label_id}" "${other_org}" > imports.tf
if run plan; then fail "an identity of another organization was imported"; fi
grep -q "Identity of another organization" "${work}/last.log" || fail "no refusal of the other organization"
grep -q "${other_org}" "${work}/last.log" || fail "the refusal does not name the identity's organization"

# Import by id string still works, and the object gets its identity.
printf 'import {\n  to = zoderavi_label.r\n  id = "%s"\n}\n' "${label_id}" > imports.tf
run apply -auto-approve || fail "import by id"
rm imports.tf
identities > "${work}/by_id"
diff "${work}/created" "${work}/by_id" > /dev/null || fail "import by id gave another identity: $(cat "${work}/by_id")"
no_changes "after the import by id"

run destroy -auto-approve || fail "destroy"
echo "PASS ($(basename "${cli}")): identities stored, kept, imported by identity for every type, another organization refused"
