#include "render.h"

#include <algorithm>
#include <set>

namespace docs {
namespace {

using tfplugin::Attribute;

const char* KindFolder(Kind kind) {
  switch (kind) {
    case Kind::kResource:
      return "resources";
    case Kind::kDataSource:
      return "data-sources";
    case Kind::kEphemeralResource:
      return "ephemeral-resources";
    case Kind::kProvider:
      break;
  }
  return "provider";
}

const char* KindTitle(Kind kind) {
  switch (kind) {
    case Kind::kResource:
      return "Resource";
    case Kind::kDataSource:
      return "Data Source";
    case Kind::kEphemeralResource:
      return "Ephemeral Resource";
    case Kind::kProvider:
      break;
  }
  return "Provider";
}

// "server" for "zoderavi_server".
std::string ShortName(const std::string& type_name, const std::string& provider_name) {
  const std::string prefix = provider_name + "_";
  return type_name.rfind(prefix, 0) == 0 ? type_name.substr(prefix.size()) : type_name;
}

std::string TrimTrailingNewlines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string TypeText(const Attribute& a) {
  std::string out;
  switch (a.kind) {
    case Attribute::Kind::kString:
      out = "String";
      break;
    case Attribute::Kind::kInt64:
      out = "Number";
      break;
    case Attribute::Kind::kListNested:
      out = "Attributes List";
      break;
  }
  if (a.sensitive) out += ", Sensitive";
  return out;
}

std::string Anchor(const std::string& path) {
  std::string out = "nestedatt--";
  for (char c : path) out += c == '.' ? '-' : c;
  return out;
}

enum class Group { kRequired, kOptional, kReadOnly };

Group GroupOf(const Attribute& a) {
  if (a.required) return Group::kRequired;
  if (a.optional) return Group::kOptional;
  return Group::kReadOnly;
}

class SchemaWriter {
 public:
  SchemaWriter(const PageInput& in, std::vector<std::string>& errors) : in_(in), errors_(errors) {}

  // The "## Schema" section with its nested sections.
  std::string Write() {
    std::string out = "## Schema\n";
    WriteGroups(in_.schema->attributes, "", /*nested=*/false, out);
    while (!pending_.empty()) {
      auto [path, attr] = pending_.front();
      pending_.erase(pending_.begin());
      out += "\n<a id=\"" + Anchor(path) + "\"></a>\n### Nested Schema for `" + path + "`\n";
      WriteGroups(attr->nested, path + ".", /*nested=*/true, out);
    }
    for (const auto& [path, text] : in_.source.attributes) {
      if (used_.count(path) == 0) {
        errors_.push_back(in_.type_name + ": the documentation source describes `" + path +
                          "`, which the schema does not have");
      }
    }
    return out;
  }

 private:
  void WriteGroups(const std::vector<Attribute>& attributes, const std::string& prefix, bool nested, std::string& out) {
    static constexpr std::pair<Group, const char*> kGroups[] = {
        {Group::kRequired, "Required"}, {Group::kOptional, "Optional"}, {Group::kReadOnly, "Read-Only"}};
    std::vector<const Attribute*> sorted;
    for (const Attribute& a : attributes) sorted.push_back(&a);
    std::sort(sorted.begin(), sorted.end(), [](const Attribute* a, const Attribute* b) { return a->name < b->name; });
    for (const auto& [group, title] : kGroups) {
      std::string lines;
      for (const Attribute* a : sorted) {
        if (GroupOf(*a) == group) lines += Line(*a, prefix + a->name);
      }
      if (lines.empty()) continue;
      out += nested ? std::string("\n") + title + ":\n\n" : std::string("\n### ") + title + "\n\n";
      out += lines;
    }
  }

  std::string Line(const Attribute& a, const std::string& path) {
    std::string out = "- `" + a.name + "` (" + TypeText(a) + ")";
    const std::string text = Description(a, path);
    if (!text.empty()) out += " " + text;
    if (a.kind == Attribute::Kind::kListNested) {
      out += " (see [below for nested schema](#" + Anchor(path) + "))";
      pending_.emplace_back(path, &a);
    }
    return out + "\n";
  }

  // The schema's own description; the source's text only where the schema has none.
  std::string Description(const Attribute& a, const std::string& path) {
    auto it = in_.source.attributes.find(path);
    if (it != in_.source.attributes.end()) used_.insert(path);
    if (!a.description.empty()) {
      if (it != in_.source.attributes.end()) {
        errors_.push_back(in_.type_name + ": `" + path +
                          "` is described by the schema; remove it from the documentation source");
      }
      return a.description;
    }
    if (it == in_.source.attributes.end()) {
      errors_.push_back(in_.type_name + ": `" + path + "` has no description: add \"- `" + path +
                        "`: ...\" under \"## Attributes\" in " +
                        SourcePath(in_.kind, in_.type_name, in_.provider_name));
      return "";
    }
    return it->second;
  }

  const PageInput& in_;
  std::vector<std::string>& errors_;
  std::vector<std::pair<std::string, const Attribute*>> pending_;
  std::set<std::string> used_;
};

// "- `id` (String, Required for import) ID (UUID) of the server." per attribute;
// an attribute without a description is an error.
std::string AttributeList(const PageInput& in, const std::vector<Attribute>& attributes, const char* what,
                          bool import_flags, std::vector<std::string>& errors) {
  std::string out;
  for (const Attribute& a : attributes) {
    std::string flags = TypeText(a);
    if (import_flags) flags += a.required ? ", Required for import" : ", Optional for import";
    out += "- `" + a.name + "` (" + flags + ")";
    if (a.description.empty()) {
      errors.push_back(in.type_name + ": the " + what + " attribute `" + a.name + "` has no description");
    } else {
      out += " " + a.description;
    }
    out += "\n";
  }
  return out;
}

std::string FrontMatterBlock(const std::string& text) {
  std::string out = "|-\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += "  " + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

std::string Fenced(const char* language, const std::string& body) {
  return std::string("```") + language + "\n" + TrimTrailingNewlines(body) + "\n```\n";
}

}  // namespace

std::string PagePath(Kind kind, const std::string& type_name, const std::string& provider_name) {
  if (kind == Kind::kProvider) return "docs/index.md";
  return std::string("docs/") + KindFolder(kind) + "/" + ShortName(type_name, provider_name) + ".md";
}

std::string SourcePath(Kind kind, const std::string& type_name, const std::string& provider_name) {
  if (kind == Kind::kProvider) return "tools/docs/source/index.md";
  return std::string("tools/docs/source/") + KindFolder(kind) + "/" + ShortName(type_name, provider_name) + ".md";
}

std::string ExampleDir(Kind kind, const std::string& type_name) {
  if (kind == Kind::kProvider) return "examples/provider";
  return std::string("examples/") + KindFolder(kind) + "/" + type_name;
}

std::string ExampleFile(Kind kind) {
  switch (kind) {
    case Kind::kResource:
      return "resource.tf";
    case Kind::kDataSource:
      return "data-source.tf";
    case Kind::kEphemeralResource:
      return "ephemeral-resource.tf";
    case Kind::kProvider:
      break;
  }
  return "provider.tf";
}

std::string RenderPage(const PageInput& in, std::vector<std::string>& errors) {
  const bool provider = in.kind == Kind::kProvider;
  std::string description = in.schema->description;
  if (description.empty()) description = in.source.description;
  if (description.empty()) {
    errors.push_back(in.type_name + ": no description: the schema has none, so give one as \"description:\" in " +
                     SourcePath(in.kind, in.type_name, in.provider_name));
  } else if (!in.schema->description.empty() && !in.source.description.empty()) {
    errors.push_back(in.type_name +
                     ": the schema has a description; remove \"description:\" from the documentation source");
  }
  const std::string title =
      provider ? in.provider_name + " Provider" : in.type_name + " " + KindTitle(in.kind) + " - " + in.provider_name;
  const std::string heading =
      provider ? in.provider_name + " Provider" : in.type_name + " (" + KindTitle(in.kind) + ")";

  std::string out = "---\n";
  out += "page_title: \"" + title + "\"\n";
  out += "subcategory: \"" + in.source.subcategory + "\"\n";
  out += "description: " + FrontMatterBlock(description);
  out += "---\n\n";
  out += "<!-- Generated by tools/docs from the provider's schema, " + ExampleDir(in.kind, in.type_name) + "/ and " +
         SourcePath(in.kind, in.type_name, in.provider_name) + ". Do not edit: run the docs target. -->\n\n";
  out += "# " + heading + "\n\n";
  if (!description.empty()) out += description + "\n\n";
  if (!in.source.intro.empty()) out += in.source.intro + "\n\n";

  if (in.example.empty()) {
    errors.push_back(in.type_name + ": no example: write " + ExampleDir(in.kind, in.type_name) + "/" +
                     ExampleFile(in.kind));
  }
  out += "## Example Usage\n\n" + Fenced("terraform", in.example) + "\n";
  out += SchemaWriter(in, errors).Write();

  if (in.kind == Kind::kResource) {
    if (in.import_block.empty() || in.import_command.empty()) {
      errors.push_back(in.type_name + ": no import example: write " + ExampleDir(in.kind, in.type_name) +
                       "/import-by-string-id.tf and import.sh");
    }
    out += "\n## Import\n\n";
    out += "Import is supported using the following syntax.\n\n";
    out +=
        "With Terraform 1.5 or later (and OpenTofu), an `import` block imports `" + in.type_name + "` by its `id`:\n\n";
    out += Fenced("terraform", in.import_block) + "\n";
    out += "The `import` command does the same from the command line:\n\n";
    out += Fenced("shell", in.import_command);
    if (in.identity_schema != nullptr) {
      if (in.import_by_identity.empty()) {
        errors.push_back(in.type_name + ": no import example by identity: write " + ExampleDir(in.kind, in.type_name) +
                         "/import-by-identity.tf");
      }
      out +=
          "\nWith Terraform 1.12 or later and OpenTofu 1.12 or later, an `import` block can name the object by "
          "its identity instead, which the state keeps beside each object and which never changes for the "
          "object's life:\n\n";
      out += Fenced("terraform", in.import_by_identity) + "\n";
      out += "The identity of `" + in.type_name + "`:\n\n";
      out += AttributeList(in, in.identity_schema->attributes, "identity", /*import_flags=*/true, errors);
    }
  }
  if (in.list_schema != nullptr) {
    if (in.query_example.empty()) {
      errors.push_back(in.type_name + ": no query example: write " + ExampleDir(in.kind, in.type_name) +
                       "/query.tfquery.hcl");
    }
    if (in.list_schema->description.empty()) errors.push_back(in.type_name + ": the list resource has no description");
    out += "\n## List Resource\n\n";
    out += in.list_schema->description + " With Terraform 1.14 or later, `terraform query` runs the `list \"" +
           in.type_name +
           "\"` blocks of the `.tfquery.hcl` files in the working directory: each result shows the "
           "object's identity and that name; `include_resource = true` gives every object whole, as the resource's "
           "read stores it, and `limit` how many are listed at most (100 when left out). "
           "`terraform query -generate-config-out=FILE` writes a `resource` block and an `import` block (by identity) "
           "for each result: `plan` then shows them as imports only, and `apply` brings the objects under "
           "management.\n\n";
    out += Fenced("terraform", in.query_example) + "\n";
    if (in.list_schema->attributes.empty()) {
      out += "The `config` block takes no arguments: every object of the organization is listed.\n";
    } else {
      out += "The `config` block takes the filters of the data source:\n\n";
      out += AttributeList(in, in.list_schema->attributes, "list config", /*import_flags=*/false, errors);
    }
  }
  for (const Section& s : in.source.sections) {
    out += "\n## " + s.heading + "\n\n";
    if (!s.body.empty()) out += s.body + "\n";
  }
  return out;
}

}  // namespace docs
