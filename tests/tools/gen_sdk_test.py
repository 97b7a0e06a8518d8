#!/usr/bin/env python3
"""tools/gen_sdk.py on small API descriptions: the text it writes, what it refuses.

Each folder under gen_sdk_cases/ holds an openapi.json and, under expected/,
every file the generator must write for it, byte for byte. After a deliberate
change to the generator, rewrite them and review the difference:

  tests/tools/gen_sdk_test.py --update
"""

import copy
import difflib
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "gen_sdk_cases")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import gen_sdk  # noqa: E402

UPDATE = "--update" in sys.argv


def case_dirs():
    return sorted(d for d in os.listdir(CASES) if os.path.isfile(os.path.join(CASES, d, "openapi.json")))


def read_tree(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", newline="") as f:
                out[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return out


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


# The smallest description the generator takes: one area, one operation.
BASE = {
    "openapi": "3.0.3",
    "tags": [{"name": "Things"}],
    "paths": {"/things/{id}": {"get": {
        "operationId": "GetThing", "tags": ["Things"],
        "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}}],
        "responses": {"200": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/DtoThing"}}}}},
    }}},
    "components": {"schemas": {"DtoThing": {"properties": {"id": {"type": "string"}}}}},
}


def generate(doc):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "openapi.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)
        return gen_sdk.generate(path)


def op(doc):
    return doc["paths"]["/things/{id}"]["get"]


class GeneratedTextTest(unittest.TestCase):
    def test_each_description_gives_the_expected_files(self):
        self.assertTrue(case_dirs(), "no cases under %s" % CASES)
        for case in case_dirs():
            with self.subTest(case):
                got = gen_sdk.generate(os.path.join(CASES, case, "openapi.json"))
                expected_dir = os.path.join(CASES, case, "expected")
                if UPDATE:
                    if os.path.isdir(expected_dir):
                        for rel in read_tree(expected_dir):
                            os.remove(os.path.join(expected_dir, rel))
                    write_tree(expected_dir, got)
                want = read_tree(expected_dir)
                self.assertEqual(sorted(got), sorted(want), "the files written differ")
                for rel in sorted(want):
                    if got[rel] != want[rel]:
                        diff = "".join(difflib.unified_diff(want[rel].splitlines(True), got[rel].splitlines(True),
                                                            "expected/" + rel, "generated/" + rel))
                        self.fail("%s differs:\n%s" % (rel, diff))

    def test_the_same_description_gives_the_same_bytes(self):
        spec = os.path.join(CASES, case_dirs()[0], "openapi.json")
        self.assertEqual(gen_sdk.generate(spec), gen_sdk.generate(spec))

    def test_the_organisation_header_is_what_the_description_names(self):
        doc = copy.deepcopy(BASE)
        op(doc)["parameters"].append({"name": "X-Tenant", "in": "header", "schema": {"type": "string"}})
        without = generate(doc)["sdk/src/api/api_things.cpp"]
        self.assertIn("std::string_view(), std::string_view()};", without)
        doc["x-organisation-header"] = "X-Tenant"
        named = generate(doc)["sdk/src/api/api_things.cpp"]
        self.assertIn('"X-Tenant", "xTenant"};', named)


class RefusedDescriptionsTest(unittest.TestCase):
    def test_what_the_generator_cannot_express_is_refused_with_a_reason(self):
        def changed(edit):
            doc = copy.deepcopy(BASE)
            edit(doc)
            return doc

        cases = [
            ("not OpenAPI 3", lambda d: d.update(openapi="2.0"), "an OpenAPI 3 document is expected"),
            ("two tags", lambda d: op(d).update(tags=["Things", "Other"]), "GetThing: exactly one tag expected"),
            ("a tag not listed", lambda d: op(d).update(tags=["Other"]), "tag Other is not listed under tags"),
            ("a path placeholder without its parameter", lambda d: op(d).update(parameters=[]),
             "GetThing: no path parameter for {id}"),
            ("a cookie parameter",
             lambda d: op(d)["parameters"].append({"name": "c", "in": "cookie", "schema": {"type": "string"}}),
             "GetThing: parameter c in cookie is not supported"),
            ("a 64-bit integer",
             lambda d: d["components"]["schemas"]["DtoThing"]["properties"].update(n={"type": "integer"}),
             "DtoThing.n: only int32 integers are supported"),
            ("an unknown schema",
             lambda d: d["components"]["schemas"]["DtoThing"]["properties"].update(
                 o={"$ref": "#/components/schemas/Nowhere"}),
             "DtoThing.o refers to the unknown schema Nowhere"),
            ("an unknown security scheme", lambda d: op(d).update(security=[{"Nope": []}]),
             "GetThing: unknown security scheme Nope"),
            ("a scheme that is no header",
             lambda d: d["components"].update(securitySchemes={"Basic": {"type": "http", "scheme": "basic"}}),
             "security scheme Basic: only apiKey in header is supported"),
            ("an error status without a model",
             lambda d: op(d)["responses"].update({"404": {"description": "gone"}}),
             "GetThing: error status 404 without a model"),
            ("a body index out of range",
             lambda d: op(d).update(**{"x-body-index": 5, "requestBody": {"content": {"application/json": {
                 "schema": {"$ref": "#/components/schemas/DtoThing"}}}}}),
             "GetThing: x-body-index out of range"),
            ("an organisation header that is no name", lambda d: d.update(**{"x-organisation-header": 7}),
             "x-organisation-header must name a header"),
            ("a name C++ cannot take", lambda d: op(d).update(operationId="Get-Thing"),
             "operation 'Get-Thing' is not usable as a C++ name"),
        ]
        for name, edit, message in cases:
            with self.subTest(name):
                with self.assertRaises(gen_sdk.SpecError) as refused:
                    generate(changed(edit))
                self.assertIn(message, str(refused.exception))


class NamesTest(unittest.TestCase):
    def test_names_follow_the_house_rules(self):
        self.assertEqual(gen_sdk.snake("DtoServerResponse"), "dto_server_response")
        self.assertEqual(gen_sdk.snake("MeAPIKeys"), "me_api_keys")
        self.assertEqual(gen_sdk.field_name("X-Org-ID"), "xOrgID")
        self.assertEqual(gen_sdk.field_name("page_size"), "pageSize")
        self.assertEqual(gen_sdk.property_name("private_ip_address"), "PrivateIpAddress")


class WritingTest(unittest.TestCase):
    def test_files_of_what_is_gone_are_removed_and_others_kept(self):
        spec = os.path.join(CASES, case_dirs()[0], "openapi.json")
        with tempfile.TemporaryDirectory() as out:
            write_tree(out, {"sdk/src/model/model_gone.cpp": "// old\n", "sdk/src/model/notes.txt": "mine\n"})
            self.assertEqual(gen_sdk.main(["--spec", spec, "--out", out]), 0)
            tree = read_tree(out)
            self.assertNotIn("sdk/src/model/model_gone.cpp", tree)
            self.assertEqual(tree["sdk/src/model/notes.txt"], "mine\n")
            self.assertEqual({k: v for k, v in tree.items() if k != "sdk/src/model/notes.txt"},
                             gen_sdk.generate(spec))

    def test_a_refused_description_writes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            spec = os.path.join(out, "openapi.json")
            with open(spec, "w", encoding="utf-8") as f:
                json.dump({"openapi": "2.0"}, f)
            self.assertEqual(gen_sdk.main(["--spec", spec, "--out", os.path.join(out, "tree")]), 1)
            self.assertFalse(os.path.exists(os.path.join(out, "tree")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a != "--update"])
