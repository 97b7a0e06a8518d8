# Sourced by the acceptance scripts: finds the CLI to drive, Terraform or
# OpenTofu (exit 77, skipped, without it), and writes a CLI configuration whose
# dev_overrides point at the built provider, keeping the CLI to loopback and a
# scratch home.
#   find_cli <terraform|tofu> <repository root>  sets $cli
#   find_tofu <repository root>                  sets $tofu (find_cli tofu)
#   use_dev_overrides <provider dir> <dir>       writes <dir>/cli.tfrc, sets the CLI environment

find_cli() {
  cli=""
  case "$1" in
    terraform)
      cli=${ZODERAVI_TERRAFORM:-}
      if [ -z "${cli}" ]; then cli=$(command -v terraform || true); fi
      ;;
    tofu)
      cli=${ZODERAVI_TOFU:-}
      if [ -z "${cli}" ] && [ -x "$2/.tools/bin/tofu" ]; then cli="$2/.tools/bin/tofu"; fi
      if [ -z "${cli}" ]; then cli=$(command -v tofu || true); fi
      ;;
    *)
      echo "FAIL: unknown CLI $1" >&2
      exit 1
      ;;
  esac
  if [ -z "${cli}" ]; then
    echo "skipped: no $1 CLI (scripts/install-cli builds OpenTofu)"
    exit 77
  fi
}

find_tofu() {
  find_cli tofu "$1"
  tofu=${cli}
}

use_dev_overrides() {
  mkdir -p "$2/home" "$2/config"
  cat > "$2/cli.tfrc" <<CLI
provider_installation {
  dev_overrides {
    "registry.terraform.io/rorivad/zoderavi" = "$1"
    "registry.opentofu.org/rorivad/zoderavi" = "$1"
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
