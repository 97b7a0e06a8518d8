#!/usr/bin/env bash
# Acceptance: a real CLI (Terraform or OpenTofu) runs the built provider through dev_overrides
# and reads zoderavi_servers from a loopback service.
#   servers_datasource.sh <dir holding terraform-provider-zoderavi> <repository root> <terraform|tofu>
# Exits 77 (skipped) when no CLI or no python3 is available.
set -euo pipefail

provider_dir=$1
repo_root=$2
cli_name=${3:-tofu}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "${here}/cli_env.sh"
find_cli "${cli_name}" "${repo_root}"
if ! command -v python3 >/dev/null 2>&1; then
  echo "skipped: python3 is needed for the loopback service"
  exit 77
fi
if [ ! -x "${provider_dir}/terraform-provider-zoderavi" ]; then
  echo "FAIL: ${provider_dir}/terraform-provider-zoderavi is not built" >&2
  exit 1
fi

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "${service_pid}" ]; then kill "${service_pid}" 2>/dev/null || true; wait "${service_pid}" 2>/dev/null || true; fi
  rm -rf "${work}"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

python3 "${here}/fake_service.py" --port-file "${work}/port" --log "${work}/requests.jsonl" &
service_pid=$!
for _ in $(seq 1 100); do
  [ -s "${work}/port" ] && break
  sleep 0.1
done
[ -s "${work}/port" ] || fail "the loopback service did not start"
port=$(cat "${work}/port")

use_dev_overrides "${provider_dir}" "${work}"

cat > "${work}/config/main.tf" <<TF
terraform {
  required_providers {
    zoderavi = {
      source = "registry.terraform.io/rorivad/zoderavi"
    }
  }
}

provider "zoderavi" {
  addr = "http://127.0.0.1:${port}/api/v1"
}

data "zoderavi_servers" "workers" {
  status = "ready"
  role   = "Worker"
}

output "hostnames" {
  value = [for s in data.zoderavi_servers.workers.items : s.hostname]
}

output "raw_second" {
  value = data.zoderavi_servers.workers.items[1].raw
}
TF

# The credentials and the organisation come from the environment fallbacks.
export ZODERAVI_TOKEN="acc-token"
export ZODERAVI_ORG_ID="9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a"
unset ZODERAVI_ADDR ZODERAVI_API_KEY ZODERAVI_ORG_KEY ZODERAVI_ORG_SECRET

cd "${work}/config"
# A bounded run: a hung plugin must not hang the test suite.
run() { timeout 120 "${cli}" "$@" -input=false -no-color; }

run plan > "${work}/plan.log" 2>&1 || { cat "${work}/plan.log" >&2; fail "plan failed"; }
grep -q 'hostnames' "${work}/plan.log" || { cat "${work}/plan.log" >&2; fail "plan does not mention the output"; }

run apply -auto-approve > "${work}/apply.log" 2>&1 || { cat "${work}/apply.log" >&2; fail "apply failed"; }

hostnames=$(timeout 60 "${cli}" output -no-color -json hostnames)
[ "$(echo "${hostnames}" | python3 -c 'import json,sys; print(json.load(sys.stdin))')" = "['web-1', 'db-1']" ] \
  || fail "hostnames output is ${hostnames}"
raw=$(timeout 60 "${cli}" output -no-color -raw raw_second)
want_raw='{"hostname":"db-1","id":"4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d","role":"worker","ssh_user":"ops\u003c\u0026\u003e","status":"ready"}'
[ "${raw}" = "${want_raw}" ] || fail "raw of the second item is ${raw}"

# Every request carried the filters as configured and the fallback credentials.
python3 - "${work}/requests.jsonl" <<'PY' || fail "unexpected requests to the service"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert reqs, "no request arrived"
for r in reqs:
    assert r["method"] == "GET", r
    assert r["target"] == "/api/v1/servers?role=Worker&status=ready", r
    assert r["headers"] == {"Authorization": "Bearer acc-token",
                            "X-Org-ID": "9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a"}, r
PY

echo "PASS: plan and apply read $(wc -l < "${work}/requests.jsonl") time(s); hostnames ${hostnames}"
