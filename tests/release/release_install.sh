#!/usr/bin/env bash
# Installs the release as a user would, by the README's mirror recipe, without
# dev_overrides: the release zip is unpacked into a filesystem mirror under
# both registry hosts, a real `init` installs the provider from it and writes
# the lock file with the package's hash, and then every command a user runs
# works against the stand-in service: plan, apply, show, state list, import,
# providers schema -json and destroy.
#   release_install.sh <CLI name, see cli_env.sh> <release binary> <version> <zoderavi-standin> <repository root>
# Exits 77 (skipped) when that CLI is not installed.
set -euo pipefail

cli_name=$1
binary=$2
version=$3
standin=$4
repo_root=$5

source "${repo_root}/tests/acceptance/cli_env.sh"
find_cli "${cli_name}" "${repo_root}"

make_work
run() {  # the CLI with its output kept for a failure report
  "${cli}" "$@" > "${work}/last.log" 2>&1 || fail "${cli_name} $*"
}

# The release files, made by the same packager as scripts/release.
python3 "${repo_root}/tools/package_release.py" --binary "linux_amd64=${binary}" --version "${version}" \
  --manifest "${repo_root}/terraform-registry-manifest.json" --out "${work}/dist" > /dev/null
zip="${work}/dist/terraform-provider-zoderavi_${version}_linux_amd64.zip"
(cd "${work}/dist" && sha256sum --check --quiet "terraform-provider-zoderavi_${version}_SHA256SUMS") ||
  fail "the SHA256SUMS do not match the release files"

# The README's recipe: HOST/NAMESPACE/TYPE/VERSION/OS_ARCH/terraform-provider-TYPE_vVERSION,
# once under each CLI's default registry host (the CLIs do not follow a
# link in place of a folder there).
mirror="${work}/mirror"
for mirror_host in registry.terraform.io registry.opentofu.org; do
  mkdir -p "${mirror}/${mirror_host}/rorivad/zoderavi/${version}/linux_amd64"
  python3 - "${zip}" "${mirror}/${mirror_host}/rorivad/zoderavi/${version}/linux_amd64" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        path = z.extract(info, sys.argv[2])
        os.chmod(path, (info.external_attr >> 16) & 0o777)
PY
done

# Each CLI installs the provider under its own default registry host.
if [ "${cli_kind}" = tofu ]; then host=registry.opentofu.org; else host=registry.terraform.io; fi
address="${host}/rorivad/zoderavi"
package_dir="${mirror}/${address}/${version}/linux_amd64"
[ -x "${package_dir}/terraform-provider-zoderavi_v${version}" ] || fail "the zip does not hold an executable terraform-provider-zoderavi_v${version}"

# The hash `init` must record: h1 over the package's files (sha256 of each, sorted by name).
want_hash=$(python3 - "${package_dir}" <<'PY'
import base64, hashlib, os, sys
root = sys.argv[1]
lines = ""
for name in sorted(os.listdir(root)):
    with open(os.path.join(root, name), "rb") as f:
        lines += "%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name)
print("h1:" + base64.b64encode(hashlib.sha256(lines.encode()).digest()).decode())
PY
)

# Fresh credentials for this run; the stand-in and the provider read the same variables.
fresh_credentials inst "7e57ab1e-1d2e-4f3a-8b4c-5d6e7f8a9b0c"
unset ZODERAVI_ADDR
start_standin "${standin}"

# Only the mirror: no registry, no network, no home configuration. The same
# file as the README's.
mkdir -p "${work}/home" "${work}/config"
cat > "${work}/cli.tfrc" <<CLI
provider_installation {
  filesystem_mirror {
    path    = "${mirror}"
    include = ["registry.terraform.io/rorivad/zoderavi", "registry.opentofu.org/rorivad/zoderavi"]
  }
  direct {
    exclude = ["registry.terraform.io/rorivad/zoderavi", "registry.opentofu.org/rorivad/zoderavi"]
  }
}
CLI
export HOME="${work}/home" TF_CLI_CONFIG_FILE="${work}/cli.tfrc" TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
unset TF_DATA_DIR TF_PLUGIN_CACHE_DIR
cd "${work}/config"
write_config() {  # [extra configuration]
  cat > main.tf <<TF
terraform {
  required_providers {
    zoderavi = {
      source  = "rorivad/zoderavi"
      version = "= ${version}"
    }
  }
}
provider "zoderavi" {
  addr = "${standin_addr}"
}
resource "zoderavi_label" "env" {
  key   = "env"
  value = "installed"
}
data "zoderavi_labels" "all" {
  depends_on = [zoderavi_label.env]
}
output "label_id" { value = zoderavi_label.env.id }
output "labels" { value = length(data.zoderavi_labels.all.items) }
$1
TF
}
write_config ""

run init -input=false -no-color
grep -q "provider \"${address}\"" .terraform.lock.hcl || fail "the lock file does not name ${address}: $(cat .terraform.lock.hcl)"
grep -q "${want_hash}" .terraform.lock.hcl || fail "the lock file lacks the package hash ${want_hash}: $(cat .terraform.lock.hcl)"
grep -q "version     = \"${version}\"" .terraform.lock.hcl || fail "the lock file does not pin ${version}"
[ -e ".terraform/providers/${address}/${version}/linux_amd64" ] || fail "init did not install ${address} from the mirror"

run plan -input=false -no-color -out=plan.tfplan
grep -q "1 to add, 0 to change, 0 to destroy" "${work}/last.log" || fail "unexpected plan"
run apply -input=false -no-color plan.tfplan
run output -no-color -raw label_id
label_id=$(cat "${work}/last.log")
[[ "${label_id}" =~ ^[0-9a-f-]{36}$ ]] || fail "the label has no id: ${label_id}"
run output -no-color -raw labels
[ "$(cat "${work}/last.log")" = "1" ] || fail "the data source does not list the label"

run show -no-color
grep -q "# zoderavi_label.env:" "${work}/last.log" || fail "show does not show the label"
grep -q "\"installed\"" "${work}/last.log" || fail "show does not show the label's value"
run show -json
python3 - "${work}/last.log" "${address}" <<'PY' || fail "show -json does not hold the label from ${address}"
import json, sys
state = json.load(open(sys.argv[1]))
resources = state["values"]["root_module"]["resources"]
label = [r for r in resources if r["address"] == "zoderavi_label.env"]
assert label and label[0]["provider_name"] == sys.argv[2], resources
PY

run state list -no-color
[ "$(sort "${work}/last.log" | tr '\n' ' ')" = "data.zoderavi_labels.all zoderavi_label.env " ] ||
  fail "state list: $(cat "${work}/last.log")"

# A label made outside the CLI, imported.
team=$(curl -fsS -X POST -H "Authorization: Bearer ${ZODERAVI_TOKEN}" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" \
  -H "Content-Type: application/json" -d '{"key":"team","value":"platform"}' "${standin_addr}/labels")
team_id=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["id"])' "${team}")
write_config 'resource "zoderavi_label" "team" {
  key   = "team"
  value = "platform"
}'
run import -input=false -no-color zoderavi_label.team "${team_id}"
run state list -no-color
grep -qx "zoderavi_label.team" "${work}/last.log" || fail "the import is not in the state: $(cat "${work}/last.log")"
run plan -input=false -no-color -detailed-exitcode

run providers schema -json
python3 - "${work}/last.log" "${address}" <<'PY' || fail "providers schema -json lacks the provider's schema"
import json, sys
schemas = json.load(open(sys.argv[1]))["provider_schemas"]
provider = schemas[sys.argv[2]]
assert "zoderavi_label" in provider["resource_schemas"], sorted(provider["resource_schemas"])
assert "zoderavi_labels" in provider["data_source_schemas"], sorted(provider["data_source_schemas"])
assert "addr" in provider["provider"]["block"]["attributes"]
PY

run destroy -input=false -no-color -auto-approve
grep -q "2 destroyed" "${work}/last.log" || fail "destroy did not remove both labels"
left=$(curl -fsS -H "Authorization: Bearer ${ZODERAVI_TOKEN}" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" "${standin_addr}/labels")
[ "${left}" = "[]" ] || fail "labels left after destroy: ${left}"
run state list -no-color
[ ! -s "${work}/last.log" ] || fail "the state is not empty after destroy: $(cat "${work}/last.log")"
echo "${cli_name}: installed ${address} ${version} from the mirror (${want_hash}); plan, apply, show, state list, import, providers schema -json and destroy"
