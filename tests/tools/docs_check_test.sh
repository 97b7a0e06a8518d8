#!/usr/bin/env bash
# The documentation freshness check fails for each kind of staleness: an
# edited page, a missing page, a page left over from a removed type, and a
# source that no longer covers an undescribed attribute. It passes again once
# the pages are regenerated.
#   docs_check_test.sh <zoderavi-docs binary> <repository root>
set -euo pipefail
docs=$1
repo=$2
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

fresh() {
  rm -rf "${work}/root"
  mkdir -p "${work}/root/tools/docs"
  cp -r "${repo}/docs" "${repo}/examples" "${work}/root/"
  cp -r "${repo}/tools/docs/source" "${work}/root/tools/docs/"
  "${docs}" --check "${work}/root" > /dev/null 2>&1 || fail "a copy of the repository is not fresh"
}
expect() {  # <exit status> <text in the message>
  set +e
  "${docs}" --check "${work}/root" > "${work}/out" 2>&1
  local rc=$?
  set -e
  [ "${rc}" -eq "$1" ] || fail "exit ${rc}, want $1: $(cat "${work}/out")"
  grep -qF -- "$2" "${work}/out" || fail "no \"$2\" in: $(cat "${work}/out")"
}

fresh
echo "edited by hand" >> "${work}/root/docs/resources/server.md"
expect 1 "stale: docs/resources/server.md"

fresh
rm "${work}/root/docs/data-sources/labels.md"
expect 1 "missing: docs/data-sources/labels.md"

fresh
cp "${work}/root/docs/resources/label.md" "${work}/root/docs/resources/gone.md"
expect 1 "left over: docs/resources/gone.md"

fresh
sed -i '/`organization_id`/d' "${work}/root/tools/docs/source/resources/taint.md"
expect 2 "zoderavi_taint: \`organization_id\` has no description"

fresh
sed -i 's/worker-1/worker-9/' "${work}/root/examples/resources/zoderavi_server/resource.tf"
expect 1 "stale: docs/resources/server.md"
"${docs}" "${work}/root" > /dev/null
"${docs}" --check "${work}/root" || fail "still stale after regenerating"
grep -q worker-9 "${work}/root/docs/resources/server.md" || fail "the example did not reach the page"
echo "PASS"
