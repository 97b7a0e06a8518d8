#!/usr/bin/env bash
# The stand-in started by hand with -dev and no credentials: it prints the
# address and made-up credentials, accepts exactly those, and writes the same
# lines to an -env-file only its owner can read.
#   dev_mode.sh <zoderavi-standin binary>
set -euo pipefail
standin=$1
work=$(mktemp -d)
pid=""
trap '[ -n "${pid}" ] && kill "${pid}" 2>/dev/null; rm -rf "${work}"' EXIT
fail() { echo "FAIL: $*" >&2; cat "${work}/out" >&2 || true; exit 1; }

env -u ZODERAVI_TOKEN -u ZODERAVI_API_KEY -u ZODERAVI_ORG_KEY -u ZODERAVI_ORG_SECRET -u ZODERAVI_ORG_ID \
  "${standin}" -dev -port=0 -env-file="${work}/standin.env" > "${work}/out" 2> "${work}/err" &
pid=$!
for _ in $(seq 1 100); do grep -q "ZODERAVI_ORG_ID" "${work}/out" 2>/dev/null && break; sleep 0.1; done
grep -q "^  export ZODERAVI_TOKEN='standin-" "${work}/out" || fail "no token printed"

# The printed lines are what a user pastes into the shell that runs Terraform.
eval "$(sed -n 's/^  export /export /p' "${work}/out")"
[ -n "${ZODERAVI_ADDR:-}" ] && [ -n "${ZODERAVI_TOKEN:-}" ] && [ -n "${ZODERAVI_ORG_ID:-}" ] || fail "incomplete lines"
[ "$(stat -c %a "${work}/standin.env")" = 600 ] || fail "the env file is readable by others"
diff <(sed -n 's/^  export /export /p' "${work}/out") "${work}/standin.env" > /dev/null || fail "the env file differs"

code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
[ "$(code -H "Authorization: Bearer ${ZODERAVI_TOKEN}" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" "${ZODERAVI_ADDR}/labels")" = 200 ] ||
  fail "the printed credentials are refused"
[ "$(code -H "Authorization: Bearer wrong" -H "X-Org-ID: ${ZODERAVI_ORG_ID}" "${ZODERAVI_ADDR}/labels")" = 401 ] ||
  fail "another token is accepted"
echo PASS
