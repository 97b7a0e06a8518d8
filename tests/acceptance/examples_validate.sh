#!/usr/bin/env bash
# Every example under examples/ passes the CLI's own validation against the
# built provider's schema: the provider example, each resource example with
# its import block, each data-source and ephemeral-resource example, and the
# quickstart. Examples without a terraform block get one naming the provider
# by its full address, as a configuration that uses them would have.
#   examples_validate.sh <CLI name (cli_env.sh)> <dir holding terraform-provider-zoderavi> <repository root>
# Exits 77 (skipped) when that CLI is not available.
set -euo pipefail

which_cli=$1
provider_dir=$2
repo_root=$3

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "${which_cli}" "${repo_root}"
# Ephemeral resources: Terraform 1.10, OpenTofu 1.11.
ephemeral=0
cli_supports 10 11 && ephemeral=1

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
use_dev_overrides "${provider_dir}" "${work}"

dirs=("${repo_root}/examples/provider" "${repo_root}/examples/quickstart")
for kind in resources data-sources ephemeral-resources; do
  for dir in "${repo_root}/examples/${kind}"/*/; do
    [ -d "${dir}" ] && dirs+=("${dir%/}")
  done
done

checked=0
failed=0
for dir in "${dirs[@]}"; do
  name=${dir#"${repo_root}/"}
  if [ "${ephemeral}" -eq 0 ] && { [[ "${name}" == examples/ephemeral-resources/* ]] ||
    grep -qs '^ephemeral ' "${dir}"/*.tf; }; then
    echo "skip ${name}: $(basename "${cli}") 1.${cli_minor} has no ephemeral resources"
    continue
  fi
  rm -rf "${work}/config" && mkdir -p "${work}/config"
  cp "${dir}"/*.tf "${work}/config/"
  if ! grep -qs 'required_providers' "${work}/config"/*.tf; then
    cat > "${work}/config/zz_providers.tf" <<'TF'
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
TF
  fi
  if (cd "${work}/config" && timeout 120 "${cli}" validate -no-color > "${work}/out" 2>&1); then
    echo "ok   ${name}"
  else
    echo "FAIL ${name}:" >&2
    cat "${work}/out" >&2
    failed=$((failed + 1))
  fi
  checked=$((checked + 1))
done
[ "${checked}" -ge 12 ] || { echo "FAIL: only ${checked} examples found" >&2; exit 1; }
[ "${failed}" -eq 0 ] || { echo "FAIL: ${failed} of ${checked} examples do not validate with ${which_cli}" >&2; exit 1; }
echo "PASS (${which_cli}): ${checked} examples validate"
