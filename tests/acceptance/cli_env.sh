# Sourced by the acceptance scripts: finds the OpenTofu CLI (exit 77, skipped,
# without one) and writes a CLI configuration whose dev_overrides point at the
# built provider, keeping the CLI to loopback and a scratch home.
#   find_tofu <repository root>            sets $tofu
#   use_dev_overrides <provider dir> <dir> writes <dir>/cli.tfrc, sets the CLI environment

find_tofu() {
  tofu=${ZODERAVI_TOFU:-}
  if [ -z "${tofu}" ] && [ -x "$1/.tools/bin/tofu" ]; then tofu="$1/.tools/bin/tofu"; fi
  if [ -z "${tofu}" ]; then tofu=$(command -v tofu || true); fi
  if [ -z "${tofu}" ]; then
    echo "skipped: no OpenTofu CLI (run scripts/install-cli)"
    exit 77
  fi
}

use_dev_overrides() {
  mkdir -p "$2/home" "$2/config"
  cat > "$2/cli.tfrc" <<CLI
provider_installation {
  dev_overrides {
    "registry.terraform.io/rorivad/zoderavi" = "$1"
  }
  direct {}
}
CLI
  # Only loopback traffic: no home configuration, no registry, no update checks.
  export HOME="$2/home" TF_CLI_CONFIG_FILE="$2/cli.tfrc" TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
  export TF_DATA_DIR="$2/config/.terraform"
}

# find_terraform <minimum minor version of 1.x>   sets $terraform; exit 77 without one that new
find_terraform() {
  terraform=${ZODERAVI_TERRAFORM:-$(command -v terraform || true)}
  if [ -z "${terraform}" ]; then
    echo "skipped: no Terraform CLI on the PATH"
    exit 77
  fi
  local minor
  minor=$(CHECKPOINT_DISABLE=1 TF_CLI_CONFIG_FILE=/dev/null "${terraform}" version 2>/dev/null | sed -n '1s/^Terraform v1\.\([0-9]*\)\..*/\1/p')
  if [ -z "${minor}" ] || [ "${minor}" -lt "$1" ]; then
    echo "skipped: ${terraform} is older than Terraform 1.$1"
    exit 77
  fi
}
