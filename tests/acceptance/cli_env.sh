# Sourced by the acceptance scripts: finds the CLI to drive, Terraform or
# OpenTofu (exit 77, skipped, without it), and writes a CLI configuration whose
# dev_overrides point at the built provider, keeping the CLI to loopback and a
# scratch home.
#   find_cli <name> <repository root>        sets $cli, $cli_kind, $cli_minor (below)
#   cli_supports <tf minor> <tofu minor>     whether the CLI is at least that new
#   need_cli <tf minor> <tofu minor> <what>  exit 77 when it is older
#   use_dev_overrides <provider dir> <dir>   writes <dir>/cli.tfrc, sets the CLI environment
#   make_work                                sets $work, a scratch folder removed at exit
#                                            (with the stand-in); defines fail <message>
#   fresh_credentials <prefix> [org id]      exports a random bearer token and an org id
#   start_standin <binary> [VAR=value...]    starts the stand-in on a free loopback port
#                                            with those variables (and the flags in
#                                            $standin_flags); sets $port, $standin_addr

# The CLIs the acceptance tests know, by name: terraform (the PATH, or
# ZODERAVI_TERRAFORM), tofu (.tools/bin/tofu, ZODERAVI_TOFU or the PATH), and
# the newer ones scripts/install-cli builds into .tools/bin, terraform-1.14
# (ZODERAVI_TERRAFORM_1_14) and tofu-1.12 (ZODERAVI_TOFU_1_12). find_cli sets
# $cli (the binary), $cli_kind (terraform or tofu) and $cli_minor (x of 1.x).
find_cli() {
  local name=$1 var
  var="ZODERAVI_$(printf '%s' "${name}" | tr 'a-z.-' 'A-Z__')"
  case "${name}" in
    terraform | terraform-*) cli_kind=terraform ;;
    tofu | tofu-*) cli_kind=tofu ;;
    *)
      echo "FAIL: unknown CLI ${name}" >&2
      exit 1
      ;;
  esac
  cli=${!var:-}
  if [ -z "${cli}" ] && [ "${name}" != terraform ] && [ -x "$2/.tools/bin/${name}" ]; then cli="$2/.tools/bin/${name}"; fi
  if [ -z "${cli}" ] && [ "${name}" = "${cli_kind}" ]; then cli=$(command -v "${name}" || true); fi
  if [ -z "${cli}" ]; then
    echo "skipped: no ${name} CLI (scripts/install-cli builds OpenTofu and the newer CLIs)"
    exit 77
  fi
  cli_minor=$(CHECKPOINT_DISABLE=1 TF_CLI_CONFIG_FILE=/dev/null "${cli}" version 2>/dev/null |
    sed -n '1s/^[A-Za-z]* v1\.\([0-9]*\)\..*/\1/p')
  if [ -z "${cli_minor}" ]; then
    echo "FAIL: ${cli} does not tell its version" >&2
    exit 1
  fi
}

# cli_supports <minimum Terraform minor> <minimum OpenTofu minor>: whether the
# CLI found is at least 1.<that> of its kind (a minimum of "-" never is).
cli_supports() {
  local want=$1
  [ "${cli_kind}" = tofu ] && want=$2
  [ "${want}" != - ] && [ "${cli_minor}" -ge "${want}" ]
}

# need_cli <minimum Terraform minor> <minimum OpenTofu minor> <what>: exit 77
# (skipped) when the CLI found is older.
need_cli() {
  if ! cli_supports "$1" "$2"; then
    echo "skipped: ${cli_kind} 1.${cli_minor} ($(basename "${cli}")) has no $3"
    exit 77
  fi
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
  # shellcheck disable=SC2086 # the flags are words
  env "$@" "${binary}" -port=0 ${standin_flags:-} 2>> "${work}/standin.log" &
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
