#!/usr/bin/env python3
"""The layer check on small trees: each forbidden include is reported, the allowed ones are not."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_layers  # noqa: E402

# Files every tree has, so that includes of them resolve.
BASE = {
    "sdk/include/zoderavi/api_client.h": "",
    "sdk/src/runtime/quote.h": "",
    "internal/tfplugin/value.h": "",
    "internal/provider/provider.h": "",
    "tests/support/protocol_driver.h": "",
    "standin/service.h": "",
}

CASES = [
    # (name, file, its text, expected violation paths)
    ("sdk includes its own public header", "sdk/src/a.cpp", '#include "zoderavi/api_client.h"\n', []),
    ("sdk includes a header next to it", "sdk/src/runtime/a.cpp", '#include "quote.h"\n', []),
    ("sdk includes system headers", "sdk/src/a.cpp", "#include <string>\n#include <nlohmann/json.hpp>\n", []),
    ("sdk includes the framework", "sdk/src/a.cpp", '#include "internal/tfplugin/value.h"\n',
     ["internal/tfplugin/value.h"]),
    ("sdk includes the provider through a relative path", "sdk/src/a.cpp",
     '#include "../../internal/provider/provider.h"\n', ["internal/provider/provider.h"]),
    ("sdk header includes a test helper with angle brackets", "sdk/include/zoderavi/b.h",
     "#include <tests/support/protocol_driver.h>\n", ["tests/support/protocol_driver.h"]),
    ("framework includes itself", "internal/tfplugin/a.cpp", '#include "internal/tfplugin/value.h"\n', []),
    ("framework includes the provider", "internal/tfplugin/a.cpp", '  #  include "internal/provider/provider.h"\n',
     ["internal/provider/provider.h"]),
    ("framework includes the client library by its public spelling", "internal/tfplugin/a.h",
     '#include "zoderavi/api_client.h"\n', ["sdk/include/zoderavi/api_client.h"]),
    ("provider includes framework and client library", "internal/provider/a.cpp",
     '#include "internal/tfplugin/value.h"\n#include "zoderavi/api_client.h"\n', []),
    ("provider includes a test helper", "internal/provider/a.cpp", '#include "tests/support/protocol_driver.h"\n',
     ["tests/support/protocol_driver.h"]),
    ("entry includes the stand-in", "main.cpp", '#include "standin/service.h"\n', ["standin/service.h"]),
    ("stand-in includes the client library", "standin/a.cpp", '#include "zoderavi/api_client.h"\n',
     ["sdk/include/zoderavi/api_client.h"]),
    ("an include that resolves nowhere is not ours", "internal/tfplugin/a.cpp",
     '#include "internal/tfplugin/proto/tfplugin6.pb.h"\n', []),
    ("a commented include does not count", "sdk/src/a.cpp", '// #include "internal/tfplugin/value.h"\n', []),
    ("tests may include everything", "tests/x_test.cpp",
     '#include "internal/provider/provider.h"\n#include "standin/service.h"\n', []),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, path, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for rel, content in {**BASE, path: text}.items():
                    os.makedirs(os.path.dirname(os.path.join(root, rel)) or root, exist_ok=True)
                    with open(os.path.join(root, rel), "w") as f:
                        f.write(content)
                found = check_layers.violations(root)
                self.assertEqual([v.split(": includes ")[1].split(":")[0] for v in found], expected, found)
                for v in found:
                    self.assertTrue(v.startswith(path + ":"), v)
                with contextlib.redirect_stderr(io.StringIO()) as report:
                    self.assertEqual(check_layers.main(["check_layers.py", root]), 1 if expected else 0)
                self.assertEqual(bool(report.getvalue()), bool(expected))


if __name__ == "__main__":
    unittest.main()
