#!/bin/sh
# Fails when the committed API areas and models differ from what
# tools/gen_sdk.py makes of api/openapi.json; prints the difference.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

"$python" "$root/tools/gen_sdk.py" --spec "$root/api/openapi.json" --out "$tmp"

status=0
# Whole directories, so that a file left behind by a removed model counts too.
for dir in sdk/include/zoderavi/model sdk/src/model sdk/include/zoderavi/api sdk/src/api; do
  if [ ! -d "$root/$dir" ]; then
    echo "missing directory: $dir" >&2
    status=1
    continue
  fi
  diff -ru "$tmp/$dir" "$root/$dir" || status=1
done
for file in sdk/include/zoderavi/api_client.h sdk/src/api_client.cpp sdk/include/zoderavi/zoderavi.h \
            sdk/generated_sources.cmake; do
  diff -u "$tmp/$file" "$root/$file" || status=1
done

if [ "$status" -ne 0 ]; then
  echo "The generated code is stale: run tools/gen_sdk.py and commit the result." >&2
fi
exit "$status"
