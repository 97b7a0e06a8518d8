// zoderavi-docs: writes the registry documentation pages under docs/ from the
// provider's own schema, the examples under examples/ and the hand-written
// sources under tools/docs/source/. With --check it writes nothing and fails
// when a page is missing, stale or left over.
//
//   zoderavi-docs [--check] <repository root>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc_source.h"
#include "internal/provider/provider.h"
#include "internal/tfplugin/provider_catalog.h"
#include "render.h"

namespace fs = std::filesystem;

namespace {

// Where generated pages live; everything else under docs/ is hand-written.
const char* const kGeneratedFolders[] = {"docs/resources", "docs/data-sources", "docs/ephemeral-resources"};

// Returns false and leaves `out` untouched when the file cannot be opened. Binary mode keeps line
// endings as they are on disk, because main compares pages byte for byte.
bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// A missing file reads as empty text. RenderPage reports an empty example as an error, so a
// missing example and an empty one end the same way.
std::string ReadOptional(const fs::path& path) {
  std::string text;
  ReadFile(path, text);
  return text;
}

// Holds the whole run in memory: Page fills `pages` and `errors`, and main touches the disk only
// once `errors` has turned out empty.
struct Generator {
  fs::path root;
  std::string provider_name;
  std::map<std::string, std::string> pages;  // repository-relative path -> content
  std::vector<std::string> errors;
  // Source paths asked for by Page, whether or not the file exists; CheckLeftoverSources compares
  // the disk with them.
  std::set<std::string> sources_used;

  // Gathers the inputs of one page and renders it. The schemas are passed on by pointer, so they
  // must live until RenderPage returns. The two optional ones matter for resources only.
  void Page(docs::Kind kind, const std::string& type_name, const tfplugin::Schema& schema,
            const tfplugin::Schema* identity_schema = nullptr, const tfplugin::Schema* list_schema = nullptr) {
    docs::PageInput in;
    in.kind = kind;
    in.provider_name = provider_name;
    in.type_name = type_name;
    in.schema = &schema;
    const std::string source_path = docs::SourcePath(kind, type_name, provider_name);
    sources_used.insert(source_path);
    std::string source_text;
    // A missing source file is no error here. RenderPage complains later if the schema leaves
    // something undescribed that the source should have supplied.
    if (ReadFile(root / source_path, source_text)) {
      std::string error;
      in.source = docs::ParseDocSource(source_text, error);
      if (!error.empty()) errors.push_back(source_path + ": " + error);
    }
    const fs::path examples = root / docs::ExampleDir(kind, type_name);
    in.example = ReadOptional(examples / docs::ExampleFile(kind));
    if (kind == docs::Kind::kResource) {
      in.import_block = ReadOptional(examples / "import-by-string-id.tf");
      in.import_command = ReadOptional(examples / "import.sh");
      in.identity_schema = identity_schema;
      // Read only when there is an identity schema, since RenderPage asks for this example in that
      // case alone; the query example below follows the same rule.
      if (identity_schema != nullptr) in.import_by_identity = ReadOptional(examples / "import-by-identity.tf");
      in.list_schema = list_schema;
      if (list_schema != nullptr) in.query_example = ReadOptional(examples / "query.tfquery.hcl");
    }
    // The key drops the provider prefix: with provider `zoderavi`, resource `zoderavi_server`
    // becomes `docs/resources/server.md`.
    pages[docs::PagePath(kind, type_name, provider_name)] = docs::RenderPage(in, errors);
  }

  // Sources for types the provider no longer has would silently document nothing.
  void CheckLeftoverSources() {
    const fs::path dir = root / "tools/docs/source";
    if (!fs::exists(dir)) return;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      // The generic form has forward slashes on every platform, as SourcePath writes them;
      // otherwise the lookup would miss on Windows.
      const std::string rel = fs::relative(entry.path(), root).generic_string();
      if (sources_used.count(rel) == 0) errors.push_back(rel + ": no such type in the provider's schema");
    }
  }
};

// Generated pages that exist on disk, repository-relative.
std::set<std::string> ExistingPages(const fs::path& root) {
  std::set<std::string> out;
  if (fs::exists(root / "docs/index.md")) out.insert("docs/index.md");
  for (const char* folder : kGeneratedFolders) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      // Any regular file directly in these folders counts, whatever its extension. A hand-written
      // file put there is therefore reported by --check and deleted by a normal run.
      if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root).generic_string());
    }
  }
  return out;
}

// The first line where the two texts differ, for the message.
std::string FirstDifference(const std::string& want, const std::string& have) {
  std::istringstream a(want), b(have);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) {
      return "line " + std::to_string(line) + ":\n    want: " + (ga ? la : "(end of file)") +
             "\n    have: " + (gb ? lb : "(end of file)");
    }
  }
}

}  // namespace

// Exit codes: 0 when all is done or up to date, 1 when --check finds stale, missing or left over
// pages, 2 for bad usage, a provider or documentation error, or a failed write.
int main(int argc, char** argv) {
  bool check = false;
  std::string root_arg;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (!arg.empty() && arg[0] != '-' && root_arg.empty()) {
      root_arg = arg;
    } else {
      // Reached by an unknown option, an empty argument or a second path.
      std::cerr << "usage: zoderavi-docs [--check] <repository root>\n";
      return 2;
    }
  }
  if (root_arg.empty()) {
    std::cerr << "usage: zoderavi-docs [--check] <repository root>\n";
    return 2;
  }

  const tfplugin::internal::ProviderCatalog catalog(zoderavi::provider::New);
  if (catalog.diagnostics().HasError() || catalog.provider() == nullptr) {
    for (const auto& d : catalog.diagnostics().items()) std::cerr << d.summary << ": " << d.detail << "\n";
    return 2;
  }
  Generator gen;
  gen.root = root_arg;
  gen.provider_name = catalog.type_name();
  gen.Page(docs::Kind::kProvider, gen.provider_name, *catalog.provider_schema());
  for (const auto& [name, type] : catalog.resources()) {
    // A list resource belongs to the resource of the same name and is shown on that resource's
    // page.
    const auto list = catalog.list_resources().find(name);
    gen.Page(docs::Kind::kResource, name, *type.schema, type.identity_schema.get(),
             list == catalog.list_resources().end() ? nullptr : list->second.schema.get());
  }
  for (const auto& [name, type] : catalog.data_sources()) gen.Page(docs::Kind::kDataSource, name, *type.schema);
  for (const auto& [name, type] : catalog.ephemeral_resources()) {
    gen.Page(docs::Kind::kEphemeralResource, name, *type.schema);
  }
  // Must follow every Page call, or sources not yet asked for would be reported as having no type.
  gen.CheckLeftoverSources();
  // Stops before the first write or removal, so a documentation error leaves the existing pages as
  // they were.
  if (!gen.errors.empty()) {
    for (const std::string& e : gen.errors) std::cerr << "zoderavi-docs: " << e << "\n";
    return 2;
  }

  const std::set<std::string> existing = ExistingPages(gen.root);
  int problems = 0;
  for (const auto& [path, content] : gen.pages) {
    std::string have;
    const bool present = ReadFile(gen.root / path, have);
    // An identical page is not rewritten, which keeps its modification time.
    if (present && have == content) continue;
    if (check) {
      std::cerr << (present ? "stale: " + path + ", " + FirstDifference(content, have) : "missing: " + path) << "\n";
      ++problems;
      continue;
    }
    fs::create_directories((gen.root / path).parent_path());
    std::ofstream out(gen.root / path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
      std::cerr << "zoderavi-docs: cannot write " << path << "\n";
      return 2;
    }
    std::cout << "wrote " << path << "\n";
  }
  for (const std::string& path : existing) {
    // What remains is on disk but was not rendered in this run, such as the page of a type since
    // removed from the provider.
    if (gen.pages.count(path) != 0) continue;
    if (check) {
      std::cerr << "left over: " << path << " (no such type)\n";
      ++problems;
    } else {
      fs::remove(gen.root / path);
      std::cout << "removed " << path << "\n";
    }
  }
  // Only --check counts problems, so a normal run skips this.
  if (problems != 0) {
    std::cerr << "The documentation pages are stale: run `cmake --build <build dir> --target docs` and commit "
                 "the result.\n";
    return 1;
  }
  return 0;
}
