#!/usr/bin/env python3
"""Linker launcher of the self-contained plugin: runs the link command it is
given with every library replaced by its static archive, except the C
library's own (libc, libm, libpthread, libdl, librt, the loader), and with
libstdc++ and libgcc linked statically too.

With --sysroot=DIR on the command line the C library is taken from DIR alone
(an older glibc unpacked there, which sets the oldest one the binary runs
on): its start files and libraries come first, and the other library folders
of the command serve only to find the static archives.

Used as the CXX_LINKER_LAUNCHER of one executable, so that the shared objects
the rest of the build links against stay as they are: the same object files
and archives serve both the test build and the released binary.

Fails, naming the library, when a library has no static archive.
"""
import os
import re
import subprocess
import sys

# Parts of the C library: linked dynamically. Before glibc 2.34 the threads,
# the loader's interface and the clocks lived in libraries of their own;
# --as-needed keeps only those the binary uses.
KEEP_DYNAMIC = {"c", "m", "pthread", "dl", "rt", "util", "anl"}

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


def sysroot_of(command):
    for arg in command:
        if arg.startswith("--sysroot="):
            return arg[len("--sysroot="):]
    return None


def sysroot_options(compiler, sysroot):
    """Start files and C library from the sysroot only: the compiler's own
    folders (searched before a --sysroot it was not built for) hold this
    machine's newer C library."""
    triplet = subprocess.run([compiler, "-print-multiarch"], check=True, capture_output=True, text=True).stdout.strip()
    lib = os.path.join(sysroot, "usr", "lib", triplet)
    if not os.path.exists(os.path.join(lib, "libc.so")):
        sys.stderr.write(f"link_static.py: {lib} holds no libc.so (scripts/install-sysroot unpacks it)\n")
        sys.exit(1)
    return ["-B" + lib + "/", "-L" + lib, "-L" + os.path.join(sysroot, "lib", triplet)]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("link_static.py: no link command given\n")
        return 2
    command = argv[1:]
    compiler = command[0]
    dirs = search_dirs(compiler)
    sysroot = sysroot_of(command)
    out = [compiler] + (sysroot_options(compiler, sysroot) if sysroot else []) + ["-Wl,--as-needed"]
    missing = []
    for arg in command[1:]:
        if sysroot and arg.startswith("-L"):
            # Only to find archives: a folder outside the sysroot may hold
            # another C library's libc.so.
            dirs.insert(0, arg[2:])
            continue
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
    if sysroot:
        # Build systems that ask the newer C library leave out what it merged
        # into libc.so.6; --as-needed keeps those the binary uses.
        out += ["-lpthread", "-ldl", "-lrt"]
    out += ["-static-libstdc++", "-static-libgcc"]
    os.execvp(compiler, out)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
