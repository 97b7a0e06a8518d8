# Sourced by the acceptance scripts: finds the CLI to drive, Terraform or
# OpenTofu (exit 77, skipped, without it), and writes a CLI configuration whose
# dev_overrides point at the built provider, keeping the CLI to loopback and a
# scratch home.
#   find_cli <terraform|tofu> <repository root>  sets $cli
#   find_tofu <repository root>                  sets $tofu (find_cli tofu)
#   use_dev_overrides <provider dir> <dir>       writes <dir>/cli.tfrc, sets the CLI environment
#   make_work                                    sets $work, a scratch folder removed at exit
#                                                (with the stand-in); defines fail <message>
#   fresh_credentials <prefix> [org id]          exports a random bearer token and an org id
#   start_standin <binary> [VAR=value...]        starts the stand-in on a free loopback port
#                                                with those variables; sets $port, $standin_addr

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

make_work() {
  work=$(mktemp -d)
  standin_pid=""
  trap cleanup_work EXIT
}
cleanup_work() {
  if [ -n "${standin_pid}" ]; then kill "${standin_pid}" 2>/dev/null || true; wait "${standin_pid}" 2>/dev/null || true; fi
  rm -rf "${work}"
}
# The failure, with the output of the last command (${fail_log}, default last.log).
fail() {
  echo "FAIL${cli:+ ($(basename "${cli}"))}: $*" >&2
  [ -f "${work}/${fail_log:-last.log}" ] && cat "${work}/${fail_log:-last.log}" >&2
  exit 1
}

fresh_credentials() {
  export ZODERAVI_TOKEN="$1-$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  export ZODERAVI_ORG_ID="${2:-5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c}"
  unset ZODERAVI_API_KEY ZODERAVI_ORG_KEY ZODERAVI_ORG_SECRET
}

start_standin() {
  local binary=$1
  shift
  # The log exists before the stand-in starts, so the first look cannot fail.
  : > "${work}/standin.log"
  env "$@" "${binary}" -port=0 2>> "${work}/standin.log" &
  standin_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1.*|\1|p' "${work}/standin.log")
    [ -n "${port}" ] && break
    sleep 0.1
  done
  [ -n "${port}" ] || fail "the stand-in did not start: $(cat "${work}/standin.log")"
  standin_addr="http://127.0.0.1:${port}/api/v1"
}
