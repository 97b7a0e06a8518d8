#!/usr/bin/env bash
# Acceptance: a CLI with ephemeral resources (Terraform 1.10, OpenTofu 1.11) creates an SSH key on the stand-in,
# opens zoderavi_ssh_key_private on its id and hands the private key to a
# local-exec provisioner, which writes its digest. The consumer must receive
# exactly the service's key, while neither saved plan, the state files nor the
# whole trace log hold any part of it. Failures of the ephemeral type reach
# the user as diagnostics.
#   ephemeral_ssh_key.sh <dir holding terraform-provider-zoderavi> <zoderavi-standin binary> <repository root> <CLI name>
# Exits 77 (skipped) when that CLI is missing or has no ephemeral resources.
set -euo pipefail

provider_dir=$1
standin=$2
repo_root=$3

source "$(dirname "${BASH_SOURCE[0]}")/cli_env.sh"
find_cli "$4" "${repo_root}"
need_cli 10 11 "ephemeral resources"

make_work

# Fresh credentials for this run; the stand-in and the provider read the same variables.
fresh_credentials acc

start_standin "${standin}"
export ZODERAVI_ADDR="${standin_addr}"

use_dev_overrides "${provider_dir}" "${work}"
mkdir -p "${work}/logs"
export TF_LOG=trace
log_seq=0
# Every command's whole trace log is kept for the search at the end.
run() {
  local cmd=$1 status=0 input=-input=false; shift
  [ "${cmd}" = validate ] && input=-no-color  # validate asks for nothing
  log_seq=$((log_seq + 1))
  TF_LOG_PATH="${work}/logs/${log_seq}-${cmd}.log" timeout 300 "${cli}" "${cmd}" "${input}" -no-color "$@" \
    > "${work}/last.log" 2>&1 || status=$?
  cat "${work}/last.log" >> "${work}/logs/${log_seq}-${cmd}.log"
  return "${status}"
}

header='terraform {
  required_providers {
    zoderavi = { source = "registry.terraform.io/rorivad/zoderavi" }
  }
}
provider "zoderavi" {}'

# ---- the key reaches the consumer and nothing else ----
mkdir -p "${work}/main"
cd "${work}/main"
cat > main.tf <<TF
${header}

resource "zoderavi_ssh_key" "deploy" {
  name    = "deploy"
  comment = "deploy@example.com"
  type    = "rsa"
  bits    = 2048
}

ephemeral "zoderavi_ssh_key_private" "deploy" {
  id = zoderavi_ssh_key.deploy.id
}

resource "terraform_data" "consumer" {
  triggers_replace = [zoderavi_ssh_key.deploy.id]
  provisioner "local-exec" {
    command = "printf '%s' \"\$PEM\" | sha256sum | cut -d' ' -f1 > consumer.sha256"
    environment = {
      PEM = ephemeral.zoderavi_ssh_key_private.deploy.private_key_pem
    }
  }
}

output "key_id" { value = zoderavi_ssh_key.deploy.id }
output "public_key" { value = zoderavi_ssh_key.deploy.public_key }
TF

run plan -out=first.tfplan || fail "first plan"
run apply first.tfplan || fail "apply"
[ -s consumer.sha256 ] || fail "the provisioner wrote no digest"
# With the key's id known, this plan opens the ephemeral resource itself.
run plan -detailed-exitcode -out=second.tfplan || fail "the second plan is not empty"
grep -q "ephemeral.zoderavi_ssh_key_private.deploy: Opening" "${work}/last.log" ||
  fail "the second plan did not open the ephemeral resource"

key_id=$(timeout 60 "${cli}" output -raw key_id)
public_key=$(timeout 60 "${cli}" output -raw public_key)
# The service's own answer is what the consumer must have received.
curl -fsS -H "Authorization: Bearer ${ZODERAVI_TOKEN}" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" \
  "${ZODERAVI_ADDR}/ssh/${key_id}?reveal=true" |
  python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin)["private_key"])' > "${work}/revealed.pem"
grep -q "BEGIN" "${work}/revealed.pem" || fail "the stand-in revealed no private key"
[ "$(sha256sum < "${work}/revealed.pem" | cut -d' ' -f1)" = "$(cat consumer.sha256)" ] ||
  fail "the consumer received a different key"
# It is the private half of the key pair in the state.
chmod 600 "${work}/revealed.pem"
[ "$(ssh-keygen -y -f "${work}/revealed.pem" | cut -d' ' -f1-2)" = "$(echo "${public_key}" | cut -d' ' -f1-2)" ] ||
  fail "the revealed key does not belong to the public key"

# Fragments to look for: every 16-character piece of each line of the key
# (raw, JSON-escaped or in msgpack, a line holds together), and of its base64
# form at each of the three alignments (bytes fields in JSON dumps). An RSA
# key holds its public half too, which the state rightly shows: pieces that
# occur in the public key, at any alignment, are not secret.
printf '%s' "${public_key}" > "${work}/public.txt"
python3 - "${work}/revealed.pem" "${work}/public.txt" > "${work}/fragments" <<'PY'
import base64, sys
pem = open(sys.argv[1], "rb").read()
blob = base64.b64decode(open(sys.argv[2]).read().split()[1])
public = [base64.b64encode(blob[shift:]).decode() for shift in range(3)]
lines = [l for l in pem.decode().splitlines() if l and not l.startswith("-----")]
lines += [base64.b64encode(pem[shift:]).decode() for shift in range(3)]
seen = set()
for l in lines:
    for i in range(0, len(l) - 15):
        piece = l[i:i + 16]
        if piece not in seen and not any(piece in p for p in public):
            seen.add(piece)
            print(piece)
PY
[ "$(wc -l < "${work}/fragments")" -gt 1000 ] || fail "too few fragments of the key to search for"
# The search must find the key where it is.
grep -qFf "${work}/fragments" "${work}/revealed.pem" || fail "the fragment search cannot find the key itself"

# The plans and state are searched at the end, with the trace logs of every command.
mkdir -p "${work}/searched"
for plan in first second; do
  unzip -q -o "${plan}.tfplan" -d "${work}/searched/${plan}.tfplan" || fail "cannot unpack ${plan}.tfplan"
done
timeout 60 "${cli}" show -json second.tfplan > "${work}/searched/second.tfplan.json" \
  2> "${work}/logs/show.log" || fail "show plan"
cp terraform.tfstate "${work}/searched/after-apply.tfstate"

# ---- failures reach the user ----
mkdir -p "${work}/missing"
cd "${work}/missing"
cat > main.tf <<TF
${header}

ephemeral "zoderavi_ssh_key_private" "gone" {
  id = "0f0e0d0c-0b0a-4909-8807-060504030201"
}
TF
if run plan; then fail "a missing key was opened"; fi
grep -q "Read ssh key failed" "${work}/last.log" || fail "no failure summary for a missing key"
grep -q "status=404: 404 Not Found (body=not found)" "${work}/last.log" || fail "no 404 detail for a missing key"

sed -i 's/0f0e0d0c-0b0a-4909-8807-060504030201/not-a-uuid/' main.tf
if run validate; then fail "an id that is not a UUID passed validation"; fi
grep -q "must be a valid UUID, got: not-a-uuid" "${work}/last.log" || fail "no UUID message"

cd "${work}/main"
run destroy -auto-approve || fail "destroy"
left=$(curl -fsS -H "Authorization: Bearer ${ZODERAVI_TOKEN}" "${ZODERAVI_ADDR}/ssh")
[ "${left}" = "[]" ] || fail "keys left after destroy: ${left}"
cp terraform.tfstate* "${work}/searched/"
cp "${work}/logs/"*.log "${work}/searched/"
# The logs are really the trace of the provider's calls (its own entry, which
# every host passes on).
grep -q "tf_rpc=OpenEphemeralResource" "${work}/searched/"*-apply.log || fail "the apply's trace shows no open"
if leaks=$(grep -rlFf "${work}/fragments" "${work}/searched"); then
  fail "the private key appears in: ${leaks}"
fi
echo "PASS: the private key reached the consumer and no plan, state or trace log"
