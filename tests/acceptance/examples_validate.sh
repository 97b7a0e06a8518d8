#!/usr/bin/env bash
# Every example under examples/ passes the CLI's own validation against the
# built provider's schema: the provider example, each resource example with
# its import block (and, apart, with its import block by identity and its
# query file, with a CLI that has them), each data-source and
# ephemeral-resource example, the quickstart and the query example. Examples without a terraform block get one naming the provider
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
# Import by identity: Terraform 1.12, OpenTofu 1.12; list blocks (validate -query): Terraform 1.14.
identity=0
cli_supports 12 12 && identity=1
query=0
cli_supports 14 - && query=1

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
use_dev_overrides "${provider_dir}" "${work}"

dirs=("${repo_root}/examples/provider" "${repo_root}/examples/quickstart" "${repo_root}/examples/query")
for kind in resources data-sources ephemeral-resources; do
  for dir in "${repo_root}/examples/${kind}"/*/; do
    [ -d "${dir}" ] && dirs+=("${dir%/}")
  done
done

checked=0
failed=0
# validate_files <name> <validate flags> <files...>: one configuration of those files.
validate_files() {
  local name=$1 flags=$2
  shift 2
  rm -rf "${work}/config" && mkdir -p "${work}/config"
  cp "$@" "${work}/config/"
  if ! grep -qs 'required_providers' "${work}/config"/*.tf; then
    cat > "${work}/config/zz_providers.tf" <<'TF'
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
TF
  fi
  # shellcheck disable=SC2086 # the flags are words
  if (cd "${work}/config" && timeout 120 "${cli}" validate -no-color ${flags} > "${work}/out" 2>&1); then
    echo "ok   ${name}"
  else
    echo "FAIL ${name}:" >&2
    cat "${work}/out" >&2
    failed=$((failed + 1))
  fi
  checked=$((checked + 1))
}

for dir in "${dirs[@]}"; do
  name=${dir#"${repo_root}/"}
  if [ "${ephemeral}" -eq 0 ] && { [[ "${name}" == examples/ephemeral-resources/* ]] ||
    grep -qs '^ephemeral ' "${dir}"/*.tf; }; then
    echo "skip ${name}: $(basename "${cli}") 1.${cli_minor} has no ephemeral resources"
    continue
  fi
  # The import by identity names an object the import by id names too: apart.
  files=()
  for f in "${dir}"/*.tf; do [ "$(basename "${f}")" = import-by-identity.tf ] || files+=("${f}"); done
  queries=("${dir}"/*.tfquery.hcl)
  [ -e "${queries[0]}" ] || queries=()
  if [ ${#queries[@]} -gt 0 ] && [ "${query}" -eq 1 ]; then
    validate_files "${name} (with its list blocks)" -query "${files[@]}" "${queries[@]}"
  else
    validate_files "${name}" "" "${files[@]}"
  fi
  if [ -f "${dir}/import-by-identity.tf" ]; then
    if [ "${identity}" -eq 1 ]; then
      validate_files "${name}/import-by-identity.tf" "" "${dir}/resource.tf" "${dir}/import-by-identity.tf"
    else
      echo "skip ${name}/import-by-identity.tf: $(basename "${cli}") 1.${cli_minor} has no resource identity"
    fi
  fi
done
[ "${checked}" -ge 12 ] || { echo "FAIL: only ${checked} examples found" >&2; exit 1; }
[ "${failed}" -eq 0 ] || { echo "FAIL: ${failed} of ${checked} examples do not validate with ${which_cli}" >&2; exit 1; }
echo "PASS (${which_cli}): ${checked} examples validate"
