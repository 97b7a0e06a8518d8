#!/usr/bin/env bash
# Acceptance: `terraform query` (Terraform 1.14) against the stand-in. Objects
# of every type are made with one configuration; list blocks find them again,
# with and without the data sources' filters, with include_resource and with a
# limit; and in an empty working directory `query -generate-config-out`
# writes import blocks and configuration for all of them, which `plan` shows
# as imports only, `apply` imports, and a second plan finds unchanged.
#   query.sh <dir holding terraform-provider-zoderavi> <zoderavi-standin binary> <repository root> <CLI name>
# Exits 77 (skipped) when that CLI is missing or has no `query`.
set -euo pipefail

provider_dir=$1
standin=$2
repo_root=$3

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "$4" "${repo_root}"
need_cli 14 - "list resources (terraform query)"

make_work
fresh_credentials acc
start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"
use_dev_overrides "${provider_dir}" "${work}"

header='terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}'

run() { local cmd=$1; shift; timeout 180 "${cli}" "${cmd}" -no-color "$@" > "${work}/last.log" 2>&1; }
# The rows `query` printed for one list block: "<identity> <display name>" per row.
rows() { grep "^list\.$1 " "${work}/last.log" | sed "s/^list\.$1 *//" || true; }

# ---- the objects ----
mkdir -p "${work}/made" && cd "${work}/made"
cat > main.tf <<TF
${header}
resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
}
resource "zoderavi_server" "web" {
  for_each           = { "web-1" = "agent", "web-2" = "agent", "db-1" = "manager" }
  hostname           = each.key
  private_ip_address = "10.0.0.\${length(each.key)}"
  role               = each.value
  ssh_key_id         = zoderavi_ssh_key.deploy.id
  ssh_user           = "ubuntu"
}
resource "zoderavi_label" "env" {
  for_each = toset(["dev", "prod"])
  key      = "env"
  value    = each.key
}
resource "zoderavi_annotation" "owner" {
  key   = "owner"
  value = "platform <team>"
}
resource "zoderavi_taint" "gpu" {
  key    = "gpu"
  value  = "true"
  effect = "NoSchedule"
}
TF
run apply -input=false -auto-approve || fail "apply"
made=8

# ---- queries with filters, include_resource and a limit ----
mkdir -p "${work}/search" && cd "${work}/search"
printf '%s\n' "${header}" > main.tf
cat > search.tfquery.hcl <<'HCL'
list "zoderavi_server" "agents" {
  provider = zoderavi
  config {
    role = "agent"
  }
}
list "zoderavi_server" "all" {
  provider         = zoderavi
  include_resource = true
}
list "zoderavi_ssh_key" "deploy" {
  provider = zoderavi
  config {
    name_contains = "DEPLOY"
  }
}
list "zoderavi_label" "one" {
  provider = zoderavi
  limit    = 1
}
list "zoderavi_annotation" "all" {
  provider = zoderavi
}
list "zoderavi_taint" "all" {
  provider = zoderavi
}
HCL
run validate -query || fail "validate -query"
run query || fail "query"
[ "$(rows zoderavi_server.agents | awk '{print $NF}' | sort | tr '\n' ' ')" = "web-1 web-2 " ] ||
  fail "the agents listed: $(rows zoderavi_server.agents)"
[ "$(rows zoderavi_server.all | wc -l)" -eq 3 ] || fail "all servers: $(rows zoderavi_server.all)"
rows zoderavi_server.all | grep -q "organization_id=${ZODERAVI_ORG_ID}" || fail "no organization in the identities"
[ "$(rows zoderavi_ssh_key.deploy | awk '{print $NF}')" = "deploy" ] || fail "ssh keys: $(rows zoderavi_ssh_key.deploy)"
[ "$(rows zoderavi_label.one | wc -l)" -eq 1 ] || fail "the limit of 1 listed: $(rows zoderavi_label.one)"
rows zoderavi_label.one | grep -Eq ' env=(dev|prod)$' || fail "label display name: $(rows zoderavi_label.one)"
rows zoderavi_annotation.all | grep -q ' owner=platform <team>$' || fail "annotations: $(rows zoderavi_annotation.all)"
rows zoderavi_taint.all | grep -q ' gpu=true$' || fail "taints: $(rows zoderavi_taint.all)"

# A filter the service would refuse is refused by validation.
sed -i 's/role = "agent"/status = "Ready"/' search.tfquery.hcl
if run validate -query; then fail "a bad status passed validate -query"; fi
grep -q 'value must be one of' "${work}/last.log" || fail "no validator message for the bad status"

# ---- bring everything under management at once ----
mkdir -p "${work}/adopt" && cd "${work}/adopt"
printf '%s\n' "${header}" > main.tf
for t in server ssh_key label annotation taint; do
  printf 'list "zoderavi_%s" "found" {\n  provider = zoderavi\n}\n' "${t}"
done > adopt.tfquery.hcl
run query -generate-config-out=generated.tf || fail "query -generate-config-out"
[ "$(grep -c '^import {' generated.tf)" -eq "${made}" ] || fail "not ${made} import blocks: $(cat generated.tf)"
[ "$(grep -c '^resource "zoderavi_' generated.tf)" -eq "${made}" ] || fail "not ${made} resources"
grep -q 'identity = {' generated.tf || fail "the import blocks do not name identities"
run plan -input=false || fail "plan of the generated configuration"
grep -q "Plan: ${made} to import, 0 to add, 0 to change, 0 to destroy." "${work}/last.log" ||
  fail "the generated configuration does not plan as imports only"
run apply -input=false -auto-approve || fail "apply of the imports"
grep -q "${made} imported, 0 added, 0 changed, 0 destroyed" "${work}/last.log" || fail "the apply did not import them"
run plan -input=false -detailed-exitcode || fail "the plan after the imports is not empty"

# The objects made at first are the ones adopted: one state, one service.
cd "${work}/made"
run destroy -input=false -auto-approve || fail "destroy"
for kind in servers ssh labels annotations taints; do
  left=$(curl -fsS -H "Authorization: Bearer ${ZODERAVI_TOKEN}" "${ZODERAVI_ADDR}/${kind}")
  [ "${left}" = "[]" ] || fail "${kind} left after destroy: ${left}"
done
echo "PASS ($(basename "${cli}")): query with filters, include_resource and limit; ${made} objects adopted by generated configuration"
