// Documentation pages in the registry's layout, from a schema and the page's
// hand-written source: front matter, the description, "Example Usage", the
// schema split into Required, Optional and Read-Only (nested attributes in
// their own sections), "Import" for resources (by identity too, where the type
// has one), "List Resource" for a type with one (`terraform query`), then the
// source's own sections.
// Knows the framework's schema, not the provider.
#pragma once

#include <string>
#include <vector>

#include "doc_source.h"
#include "internal/tfplugin/schema.h"

namespace docs {

enum class Kind { kProvider, kResource, kDataSource, kEphemeralResource };

struct PageInput {
  Kind kind = Kind::kResource;
  std::string provider_name;  // "zoderavi"
  std::string type_name;      // "zoderavi_server"; the provider name for the provider page
  const tfplugin::Schema* schema = nullptr;
  DocSource source;
  std::string example;         // configuration shown under "Example Usage"
  std::string import_block;    // resources: a configuration with an import block
  std::string import_command;  // resources: the import command line(s)
  // Resources whose objects have an identity: its schema, and a configuration
  // whose import block names the object by it.
  const tfplugin::Schema* identity_schema = nullptr;
  std::string import_by_identity;
  // Resources with a list resource of their name: the schema of its config
  // block, and a .tfquery.hcl file with list blocks of the type.
  const tfplugin::Schema* list_schema = nullptr;
  std::string query_example;
};

// The page's markdown. Every problem (an attribute without any description, a
// source entry for an attribute the schema lacks or already describes, a
// missing example) is added to `errors`.
std::string RenderPage(const PageInput& in, std::vector<std::string>& errors);

// Where things live, relative to the repository root.
std::string PagePath(Kind kind, const std::string& type_name, const std::string& provider_name);
std::string SourcePath(Kind kind, const std::string& type_name, const std::string& provider_name);
std::string ExampleDir(Kind kind, const std::string& type_name);
std::string ExampleFile(Kind kind);  // "resource.tf", "data-source.tf", ...

}  // namespace docs
