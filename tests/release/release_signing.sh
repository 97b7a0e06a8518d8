#!/usr/bin/env bash
# The release's signed checksums, made by the same packager as scripts/release
# with throwaway keys in a temporary GnuPG home: the SHA256SUMS.sig is a
# detached binary signature that gpgv accepts with the exported public key,
# and refuses for changed sums or another key; a key with a passphrase signs
# with --passphrase-file; without a key no signature is written.
#   release_signing.sh <release binary> <version> <repository root> [<linux_arm64 binary>]
# Exits 77 (skipped) without gpg or gpgv.
set -euo pipefail

binary=$1
version=$2
repo_root=$3
arm64=${4:-}

for tool in gpg gpgv gpgconf; do
  command -v "${tool}" > /dev/null || { echo "skipped: no ${tool} (package gnupg)"; exit 77; }
done

work=$(mktemp -d)
export GNUPGHOME="${work}/gnupg"
mkdir -m 700 "${GNUPGHOME}"
cleanup() {
  gpgconf --kill gpg-agent 2> /dev/null || true
  rm -rf "${work}"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "${work}/last.log" ] && cat "${work}/last.log" >&2
  exit 1
}

name=terraform-provider-zoderavi_${version}
release_binaries=(--binary "linux_amd64=${binary}")
[ -n "${arm64}" ] && [ -f "${arm64}" ] && release_binaries+=(--binary "linux_arm64=${arm64}")
# The cases that do not look into the zips pack a small file instead: each
# zip of a real binary takes seconds.
head -c 4096 "${binary}" > "${work}/small"
binaries=(--binary "linux_amd64=${work}/small")
pack() {  # <out dir> [packager options...]
  local out=$1
  shift
  python3 "${repo_root}/tools/package_release.py" "${binaries[@]}" --version "${version}" \
    --manifest "${repo_root}/terraform-registry-manifest.json" --out "${out}" "$@" > "${work}/last.log" 2>&1
}
new_key() {  # <user id> <passphrase>: prints the key's fingerprint
  gpg --batch --pinentry-mode loopback --passphrase "$2" --quick-gen-key "$1" rsa3072 sign never 2> /dev/null
  gpg --list-keys --with-colons "$1" | awk -F: '$1 == "fpr" { print $10; exit }'
}

key=$(new_key "Zoderavi release test <release-test@invalid>" "")
other=$(new_key "Someone else <someone-else@invalid>" "")
guarded=$(new_key "Zoderavi guarded test <guarded-test@invalid>" "correct horse")
gpg --export "${key}" > "${work}/release-key.gpg"
gpg --export "${other}" > "${work}/other-key.gpg"
gpg --export "${guarded}" > "${work}/guarded-key.gpg"

# Unsigned: the sums, and no signature.
pack "${work}/unsigned" || fail "the packager failed without a key"
[ ! -e "${work}/unsigned/${name}_SHA256SUMS.sig" ] || fail "a signature without a key"
(cd "${work}/unsigned" && sha256sum --check --quiet "${name}_SHA256SUMS") || fail "the sums do not match the files"

# Signed, the release binaries: a detached binary signature over exactly the sums.
out="${work}/signed"
small_binaries=("${binaries[@]}")
binaries=("${release_binaries[@]}")
pack "${out}" --signing-key "${key}" || fail "the packager could not sign"
binaries=("${small_binaries[@]}")
sums="${out}/${name}_SHA256SUMS"
sig="${sums}.sig"
[ -s "${sig}" ] || fail "no ${name}_SHA256SUMS.sig"
grep -q "${name}_SHA256SUMS.sig" "${work}/last.log" || fail "the packager does not list the signature"
head -c 5 "${sig}" | grep -q -- '-----' && fail "the signature is ASCII-armoured, not binary"
gpg --list-packets "${sig}" > "${work}/packets.log" 2>&1
grep -q "sigclass 0x00" "${work}/packets.log" || fail "not a signature of a binary document: $(cat "${work}/packets.log")"
gpgv --keyring "${work}/release-key.gpg" "${sig}" "${sums}" > "${work}/last.log" 2>&1 ||
  fail "gpgv does not accept the signature with the exported public key"
(cd "${out}" && sha256sum --check --quiet "${name}_SHA256SUMS") || fail "the signed sums do not match the files"
for zip in "${out}"/*.zip; do
  grep -q "  $(basename "${zip}")\$" "${sums}" || fail "the sums leave out $(basename "${zip}")"
done

# Refused: changed sums, another key.
# The first digit of the first sum becomes another one (0 becomes 1, anything else 0).
sed '1s/^0/x/;1s/^[^x]/0/;1s/^x/1/' "${sums}" > "${work}/changed_SHA256SUMS"
cmp -s "${sums}" "${work}/changed_SHA256SUMS" && fail "the sums were not changed"
if gpgv --keyring "${work}/release-key.gpg" "${sig}" "${work}/changed_SHA256SUMS" > "${work}/last.log" 2>&1; then
  fail "gpgv accepts the signature for changed sums"
fi
if gpgv --keyring "${work}/other-key.gpg" "${sig}" "${sums}" > "${work}/last.log" 2>&1; then
  fail "gpgv accepts the signature with another key"
fi

# A key with a passphrase: a wrong one signs nothing, the right one signs.
printf 'wrong horse\n' > "${work}/wrong.pass"
printf 'correct horse\n' > "${work}/right.pass"
if pack "${work}/guarded" --signing-key "${guarded}" --passphrase-file "${work}/wrong.pass"; then
  fail "a wrong passphrase signed"
fi
[ ! -e "${work}/guarded/${name}_SHA256SUMS.sig" ] || fail "a wrong passphrase left a signature"
pack "${work}/guarded" --signing-key "${guarded}" --passphrase-file "${work}/right.pass" ||
  fail "the passphrase file did not sign"
gpgv --keyring "${work}/guarded-key.gpg" "${work}/guarded/${name}_SHA256SUMS.sig" "${work}/guarded/${name}_SHA256SUMS" \
  > "${work}/last.log" 2>&1 || fail "gpgv does not accept the passphrase key's signature"

# Packed again without a key: the old signature, of other sums, is gone.
pack "${out}" || fail "the packager failed without a key"
[ ! -e "${sig}" ] || fail "a signature of earlier sums was left behind"
echo "signed ${name}_SHA256SUMS ($(( ${#release_binaries[@]} / 2 )) zips) and verified it with gpgv"
