#!/usr/bin/env python3
"""Writes the release files of the provider:

  <out>/terraform-provider-zoderavi_<version>_<os>_<arch>.zip    one per platform, holding terraform-provider-zoderavi_v<version>
  <out>/terraform-provider-zoderavi_<version>_manifest.json      the registry manifest
  <out>/terraform-provider-zoderavi_<version>_SHA256SUMS         sha256sum lines of the zips and the manifest
  <out>/terraform-provider-zoderavi_<version>_SHA256SUMS.sig     with --signing-key: a detached binary
                                                                 OpenPGP signature of the SHA256SUMS

The zips are reproducible: the same binary gives the same bytes (fixed time
stamps, one entry, mode 0755). Signing runs gpg with the key named (a key id,
fingerprint or user id in the keyring of GNUPGHOME); a passphrase, if the key
has one, comes from gpg-agent or from --passphrase-file.

usage: package_release.py --binary [PLATFORM=]PATH [--binary ...] --version X.Y.Z --manifest PATH --out DIR
                          [--platform linux_amd64] [--signing-key KEY [--passphrase-file FILE]]
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile

NAME = "terraform-provider-zoderavi"
# The earliest time a zip entry can carry; SOURCE_DATE_EPOCH overrides it.
DEFAULT_TIME = (1980, 1, 1, 0, 0, 0)
PLATFORM = re.compile(r"[a-z0-9]+_[a-z0-9]+")


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return DEFAULT_TIME
    import time

    t = time.gmtime(max(int(epoch), 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def write_zip(binary, version, path):
    info = zipfile.ZipInfo(f"{NAME}_v{version}", date_time=entry_time())
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # unix, so that the mode below is read
    info.external_attr = (0o100755 & 0xFFFF) << 16
    with open(binary, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path + ".tmp", "w") as z:
        z.writestr(info, data, compresslevel=9)
    os.replace(path + ".tmp", path)


def sign(sums_path, key, passphrase_file):
    sig_path = sums_path + ".sig"
    command = ["gpg", "--batch", "--yes", "--no-tty", "--local-user", key, "--detach-sign",
               "--output", sig_path + ".tmp"]
    if passphrase_file:
        command += ["--pinentry-mode", "loopback", "--passphrase-file", passphrase_file]
    result = subprocess.run(command + [sums_path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"package_release.py: gpg could not sign with {key!r}:\n{result.stderr}")
    os.replace(sig_path + ".tmp", sig_path)
    return sig_path


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True, action="append", help="[PLATFORM=]PATH, once per platform")
    p.add_argument("--version", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--platform", default="linux_amd64", help="the platform of a --binary given without one")
    p.add_argument("--signing-key")
    p.add_argument("--passphrase-file")
    args = p.parse_args(argv)
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?", args.version):
        sys.exit(f"package_release.py: {args.version!r} is not a version")
    binaries = {}
    for spec in args.binary:
        platform, sep, path = spec.partition("=")
        if not sep:
            platform, path = args.platform, spec
        if not PLATFORM.fullmatch(platform):
            sys.exit(f"package_release.py: {platform!r} is not a platform such as linux_amd64")
        if platform in binaries:
            sys.exit(f"package_release.py: two binaries for {platform}")
        binaries[platform] = path
    os.makedirs(args.out, exist_ok=True)

    written = []
    for platform, binary in sorted(binaries.items()):
        zip_path = os.path.join(args.out, f"{NAME}_{args.version}_{platform}.zip")
        write_zip(binary, args.version, zip_path)
        written.append(zip_path)
    manifest_path = os.path.join(args.out, f"{NAME}_{args.version}_manifest.json")
    shutil.copyfile(args.manifest, manifest_path)
    written.append(manifest_path)

    sums_path = os.path.join(args.out, f"{NAME}_{args.version}_SHA256SUMS")
    with open(sums_path, "w") as sums:
        for path in sorted(written, key=os.path.basename):
            sums.write(f"{sha256(path)}  {os.path.basename(path)}\n")
    written.append(sums_path)
    stale_sig = sums_path + ".sig"
    if args.signing_key:
        written.append(sign(sums_path, args.signing_key, args.passphrase_file))
    elif os.path.exists(stale_sig):
        os.remove(stale_sig)  # it signed other sums
    for path in written:
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
