#!/usr/bin/env python3
"""Writes the release files of the provider for one platform:

  <out>/terraform-provider-zoderavi_<version>_<os>_<arch>.zip    holding terraform-provider-zoderavi_v<version>
  <out>/terraform-provider-zoderavi_<version>_manifest.json      the registry manifest
  <out>/terraform-provider-zoderavi_<version>_SHA256SUMS         sha256sum lines of both

The zip is reproducible: the same binary gives the same bytes (fixed time
stamps, one entry, mode 0755).

usage: package_release.py --binary PATH --version X.Y.Z --manifest PATH --out DIR [--platform linux_amd64]
"""
import argparse
import hashlib
import os
import re
import shutil
import sys
import zipfile

NAME = "terraform-provider-zoderavi"
# The earliest time a zip entry can carry; SOURCE_DATE_EPOCH overrides it.
DEFAULT_TIME = (1980, 1, 1, 0, 0, 0)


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


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--platform", default="linux_amd64")
    args = p.parse_args(argv)
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?", args.version):
        sys.exit(f"package_release.py: {args.version!r} is not a version")
    os.makedirs(args.out, exist_ok=True)

    zip_name = f"{NAME}_{args.version}_{args.platform}.zip"
    manifest_name = f"{NAME}_{args.version}_manifest.json"
    sums_name = f"{NAME}_{args.version}_SHA256SUMS"

    info = zipfile.ZipInfo(f"{NAME}_v{args.version}", date_time=entry_time())
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # unix, so that the mode below is read
    info.external_attr = (0o100755 & 0xFFFF) << 16
    with open(args.binary, "rb") as f:
        data = f.read()
    zip_path = os.path.join(args.out, zip_name)
    with zipfile.ZipFile(zip_path + ".tmp", "w") as z:
        z.writestr(info, data, compresslevel=9)
    os.replace(zip_path + ".tmp", zip_path)

    shutil.copyfile(args.manifest, os.path.join(args.out, manifest_name))

    with open(os.path.join(args.out, sums_name), "w") as sums:
        for name in sorted([zip_name, manifest_name]):
            sums.write(f"{sha256(os.path.join(args.out, name))}  {name}\n")
    for name in (zip_name, manifest_name, sums_name):
        print(os.path.join(args.out, name))


if __name__ == "__main__":
    main(sys.argv[1:])
