#!/usr/bin/env python3
"""Linker launcher of the self-contained plugin: runs the link command it is
given with every library replaced by its static archive, except the C
library's own (libc, libm, the loader), and with libstdc++ and libgcc linked
statically too.

Used as the CXX_LINKER_LAUNCHER of one executable, so that the shared objects
the rest of the build links against stay as they are: the same object files
and archives serve both the test build and the released binary.

Fails, naming the library, when a library has no static archive.
"""
import os
import re
import subprocess
import sys

# Parts of the C library: linked dynamically; the ones merged into libc.so.6
# since glibc 2.34 are dropped.
KEEP_DYNAMIC = {"c", "m"}
MERGED_INTO_LIBC = {"pthread", "dl", "rt", "util", "anl"}

SHARED_PATH = re.compile(r"^(?P<dir>.*/)lib(?P<name>[^/]+?)\.so(\.[0-9.]+)?$")


def search_dirs(compiler):
    out = subprocess.run([compiler, "-print-search-dirs"], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("libraries: ="):
            return [d for d in line[len("libraries: ="):].split(":") if d]
    return []


def find_archive(name, dirs):
    for d in dirs:
        path = os.path.join(d, "lib" + name + ".a")
        if os.path.exists(path):
            return os.path.normpath(path)
    return None


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("link_static.py: no link command given\n")
        return 2
    command = argv[1:]
    compiler = command[0]
    dirs = search_dirs(compiler)
    out = [compiler]
    missing = []
    for arg in command[1:]:
        m = SHARED_PATH.match(arg)
        name = None
        if m:
            name = m.group("name")
        elif arg.startswith("-l") and len(arg) > 2:
            name = arg[2:]
        if name is None:
            out.append(arg)
            continue
        if name in KEEP_DYNAMIC:
            out.append("-l" + name)
            continue
        if name in MERGED_INTO_LIBC:
            continue
        archive = (os.path.join(m.group("dir"), "lib" + name + ".a") if m else None)
        if archive is None or not os.path.exists(archive):
            archive = find_archive(name, dirs)
        if archive is None:
            missing.append(arg)
            continue
        out.append(archive)
    if missing:
        sys.stderr.write("link_static.py: no static archive for: " + " ".join(missing) + "\n")
        return 1
    # Archives of one project (abseil, gRPC) refer to each other in circles:
    # let the linker revisit them all.
    first_lib = next((i for i, a in enumerate(out) if a.endswith(".a")), None)
    if first_lib is not None:
        out.insert(first_lib, "-Wl,--start-group")
        out.append("-Wl,--end-group")
    out += ["-static-libstdc++", "-static-libgcc"]
    os.execvp(compiler, out)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
