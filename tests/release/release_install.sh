#!/usr/bin/env bash
# Installs the release as a user would, without dev_overrides: the release zip
# is unpacked into a filesystem mirror, a real `init` installs the provider
# from it and writes the lock file with the package's hash, then plan and
# apply run against the stand-in service, and destroy cleans up.
#   release_install.sh <cli: terraform|tofu> <release binary> <version> <zoderavi-standin> <repository root>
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
  "${cli}" "$@" -no-color > "${work}/last.log" 2>&1 || fail "${cli_name} $*"
}

# The release files, made by the same packager as scripts/release.
python3 "${repo_root}/tools/package_release.py" --binary "${binary}" --version "${version}" \
  --manifest "${repo_root}/terraform-registry-manifest.json" --out "${work}/dist" > /dev/null
zip="${work}/dist/terraform-provider-zoderavi_${version}_linux_amd64.zip"
(cd "${work}/dist" && sha256sum --check --quiet "terraform-provider-zoderavi_${version}_SHA256SUMS") ||
  fail "the SHA256SUMS do not match the release files"

# The unpacked mirror layout: HOST/NAMESPACE/TYPE/VERSION/OS_ARCH/terraform-provider-TYPE_vVERSION.
package_dir="${work}/mirror/registry.terraform.io/rorivad/zoderavi/${version}/linux_amd64"
mkdir -p "${package_dir}"
python3 - "${zip}" "${package_dir}" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        path = z.extract(info, sys.argv[2])
        os.chmod(path, (info.external_attr >> 16) & 0o777)
PY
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

# Only the mirror: no registry, no network, no home configuration.
mkdir -p "${work}/home" "${work}/config"
cat > "${work}/cli.tfrc" <<CLI
provider_installation {
  filesystem_mirror {
    path    = "${work}/mirror"
    include = ["registry.terraform.io/rorivad/zoderavi"]
  }
}
CLI
export HOME="${work}/home" TF_CLI_CONFIG_FILE="${work}/cli.tfrc" TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
unset TF_DATA_DIR TF_PLUGIN_CACHE_DIR
cd "${work}/config"
cat > main.tf <<TF
terraform {
  required_providers {
    zoderavi = {
      source  = "registry.terraform.io/rorivad/zoderavi"
      version = "= ${version}"
    }
  }
}
provider "zoderavi" {
  addr = "http://127.0.0.1:${port}/api/v1"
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
TF

run init -input=false
grep -q "${want_hash}" .terraform.lock.hcl || fail "the lock file lacks the package hash ${want_hash}: $(cat .terraform.lock.hcl)"
grep -q "version     = \"${version}\"" .terraform.lock.hcl || fail "the lock file does not pin ${version}"
[ -e ".terraform/providers/registry.terraform.io/rorivad/zoderavi/${version}/linux_amd64" ] ||
  fail "init did not install the provider from the mirror"

run plan -input=false -out=plan.tfplan
grep -q "1 to add, 0 to change, 0 to destroy" "${work}/last.log" || fail "unexpected plan"
run apply -input=false plan.tfplan
run output -raw label_id
label_id=$(cat "${work}/last.log")
[[ "${label_id}" =~ ^[0-9a-f-]{36}$ ]] || fail "the label has no id: ${label_id}"
run output -raw labels
[ "$(cat "${work}/last.log")" = "1" ] || fail "the data source does not list the label"
run plan -input=false -detailed-exitcode
run destroy -input=false -auto-approve
grep -q "1 destroyed" "${work}/last.log" || fail "destroy did not remove the label"
echo "${cli_name}: installed ${version} from the mirror (${want_hash}), planned, applied and destroyed"
