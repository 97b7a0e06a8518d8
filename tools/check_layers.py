#!/usr/bin/env python3
"""Fails when a layer includes a file of a layer it must not know.

Data flows one way: host -> framework (internal/tfplugin) -> provider
(internal/provider) -> client library (sdk) -> HTTP. So the client library
includes nothing of this repository outside sdk/, and the framework includes
neither the provider nor the client library. Product code never includes the
tests' helpers, and the stand-in service shares no code with the client it
stands in for (or it could hide the client's faults).

An include counts where it resolves: next to the including file, under the
repository root, or under the client library's public include folder
(sdk/include). Includes that resolve nowhere in the repository (system and
third-party headers, generated protobuf headers) are not checked.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository of this script)
"""

import os
import re
import sys

# (folder whose files are checked, folders they must not include from, why)
RULES = [
    ("sdk/", ["*"], "the client library stands alone"),
    ("internal/tfplugin/", ["internal/provider/", "sdk/"], "the framework knows nothing of the Zoderavi service"),
    ("internal/provider/", ["tests/", "bench/", "fuzz/", "standin/"], "product code does not use test helpers"),
    ("internal/cli/", ["tests/", "bench/", "fuzz/", "standin/"], "product code does not use test helpers"),
    ("main.cpp", ["tests/", "bench/", "fuzz/", "standin/"], "product code does not use test helpers"),
    ("standin/", ["internal/", "sdk/", "tests/"], "the stand-in shares no code with the client it stands in for"),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
PUBLIC_INCLUDE_FOLDERS = ["sdk/include"]


def sources(root, folder):
    path = os.path.join(root, folder)
    if os.path.isfile(path):
        yield folder
        return
    for dirpath, dirnames, filenames in os.walk(path):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def resolve(root, including, quote, spelled):
    """The repository-relative path the include resolves to, or None."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(including), spelled))
    candidates.append(spelled)
    candidates.extend(os.path.join(folder, spelled) for folder in PUBLIC_INCLUDE_FOLDERS)
    for candidate in candidates:
        full = os.path.normpath(os.path.join(root, candidate))
        if os.path.isfile(full):
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if not rel.startswith("../"):
                return rel
    return None


def forbidden(target, folder, banned):
    for ban in banned:
        if ban == "*":
            if not target.startswith(folder):
                return True
        elif target.startswith(ban):
            return True
    return False


def violations(root):
    found = []
    for folder, banned, why in RULES:
        for path in sources(root, folder):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(root, path, m.group(1), m.group(2))
                    if target is not None and forbidden(target, folder, banned):
                        found.append(f"{path}:{number}: includes {target}: {why}")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    found = violations(root)
    for v in found:
        print(v, file=sys.stderr)
    if found:
        print(f"{len(found)} include(s) cross a layer boundary.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
