#!/usr/bin/env bash
# Acceptance: a CLI killed outright (SIGKILL: no Shutdown reaches the plugin)
# in the middle of an apply whose create waits for the service. The plugin
# must notice that its host has gone, cancel the call in flight and exit
# within a few seconds, removing its socket, instead of living on.
#   host_killed.sh <dir holding terraform-provider-zoderavi> <zoderavi-standin binary> <repository root> <terraform|tofu>
# Exits 77 (skipped) when that CLI is not available.
set -euo pipefail

provider_dir=$1
standin=$2
repo_root=$3
cli_name=${4:-tofu}

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "${cli_name}" "${repo_root}"

make_work
fail_log=standin.log
fresh_credentials killed

# The answer to the label's create waits a minute: the call is in flight when the CLI dies.
echo '[{"method": "POST", "path": "/api/v1/labels", "delay_ms": 60000}]' > "${work}/faults.json"
standin_flags="-test-faults=${work}/faults.json"
start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"

use_dev_overrides "${provider_dir}" "${work}"
# The plugin's socket goes where it can be looked for.
mkdir -p "${work}/tmp"
export TMPDIR="${work}/tmp"
cd "${work}/config"
cat > main.tf <<TF
terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}
resource "zoderavi_label" "slow" {
  key   = "env"
  value = "slow"
}
TF

"${cli}" apply -auto-approve -input=false -no-color > "${work}/apply.log" 2>&1 &
cli_pid=$!
for _ in $(seq 1 300); do
  grep -q "test fault: the answer to POST /api/v1/labels waits" "${work}/standin.log" && break
  sleep 0.1
done
grep -q "test fault: the answer to POST /api/v1/labels waits" "${work}/standin.log" ||
  { fail_log=apply.log; fail "the create never reached the stand-in"; }
plugin_pid=$(pgrep -P "${cli_pid}" -f terraform-provider-zoderavi | head -n 1 || true)
[ -n "${plugin_pid}" ] || { fail_log=apply.log; fail "no plugin process under the CLI"; }
ls "${work}/tmp"/plugin* > /dev/null 2>&1 || fail "no plugin socket in ${work}/tmp"

kill -KILL "${cli_pid}"
wait "${cli_pid}" 2> /dev/null || true
# A couple of seconds, and some room for a loaded machine.
for _ in $(seq 1 50); do
  kill -0 "${plugin_pid}" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "${plugin_pid}" 2> /dev/null; then
  kill -KILL "${plugin_pid}"
  fail "the plugin still runs 5 s after its host was killed"
fi
if ls "${work}/tmp"/plugin* > /dev/null 2>&1; then fail "the plugin left its socket: $(ls "${work}/tmp")"; fi
echo PASS
