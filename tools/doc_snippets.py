#!/usr/bin/env python3
"""Keeps the code snippets of a Markdown guide honest.

Usage:
  tools/doc_snippets.py extract GUIDE OUTDIR
      Writes every ```cpp block of GUIDE to OUTDIR/snippet_NN.cpp (with a #line
      directive, so that compiler messages point into the guide) and a main.cpp,
      and prints the files, separated by ";", for CMake to compile and link.
      Files of blocks that no longer exist are removed.
  tools/doc_snippets.py same-cmake GUIDE FILE
      Fails unless GUIDE has exactly one ```cmake block and it is FILE's text.

A guide's C++ blocks are whole translation units: their own includes, and
functions with names of their own (no main).
"""

import os
import re
import sys

FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(path):
    """[(language, first line number of the code, text)] of the fenced blocks."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i + 1
        j = start
        while j < len(lines) and lines[j].strip() != "```":
            j += 1
        if j == len(lines):
            raise ValueError("%s:%d: unterminated code block" % (path, i + 1))
        out.append((m.group(1), start + 1, "\n".join(lines[start:j]) + "\n"))
        i = j + 1
    return out


def write_if_changed(path, text):
    # Unchanged files keep their time stamps, so a reconfigure rebuilds nothing.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def extract(guide, outdir):
    os.makedirs(outdir, exist_ok=True)
    guide_name = os.path.abspath(guide).replace("\\", "/")
    files = []
    for index, (lang, line, text) in enumerate(b for b in blocks(guide) if b[0] == "cpp"):
        if re.search(r"\bint\s+main\s*\(", text):
            raise ValueError("%s:%d: a snippet must not define main" % (guide, line))
        path = os.path.join(outdir, "snippet_%02d.cpp" % (index + 1))
        write_if_changed(path, '#line %d "%s"\n%s' % (line, guide_name, text))
        files.append(path)
    if not files:
        raise ValueError("%s: no cpp blocks" % guide)
    main = os.path.join(outdir, "main.cpp")
    write_if_changed(main, "// The guide's snippets are compiled and linked; nothing runs them.\nint main() { return 0; }\n")
    for name in os.listdir(outdir):
        full = os.path.join(outdir, name)
        if re.match(r"^snippet_\d+\.cpp$", name) and full not in files:
            os.remove(full)
    print(";".join(files + [main]), end="")


def same_cmake(guide, path):
    found = [b for b in blocks(guide) if b[0] == "cmake"]
    if len(found) != 1:
        raise ValueError("%s: %d cmake blocks, want exactly one" % (guide, len(found)))
    with open(path, encoding="utf-8") as f:
        want = f.read()
    if found[0][2] != want:
        raise ValueError("%s:%d: the cmake block differs from %s" % (guide, found[0][1], path))


def main(argv):
    try:
        if len(argv) == 3 and argv[0] == "extract":
            extract(argv[1], argv[2])
        elif len(argv) == 3 and argv[0] == "same-cmake":
            same_cmake(argv[1], argv[2])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (OSError, ValueError) as e:
        print("doc_snippets: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
