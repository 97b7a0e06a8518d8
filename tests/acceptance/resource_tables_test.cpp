// One table per managed resource, run through each real CLI (Terraform and
// OpenTofu) against the stand-in service: every row puts an object into a
// state (by a create, an apply of another configuration, or an import), sets
// how the service answers (respellings, answers that differ from the plan,
// answers that lack fields, answers that are not the record), applies a
// configuration, and then plans again. An apply either succeeds or, for an
// answer that is not the record, fails naming the operation and keeps the
// state; the plan after it is empty or shows exactly the service's difference.
// The host never reports an invalid plan or an inconsistent result.

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/acceptance/cli_workspace.h"
#include "tests/support/recording_server.h"

namespace acceptance {
namespace {

using nlohmann::json;

// Put into an answer as its id, it makes the record belong to an object other than the one asked
// for; the rows that do so expect the operation to fail.
constexpr char kOtherId[] = "0a0b0c0d-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr char kAbsent[] = "<absent>";  // a body value that leaves the attribute out

// What RunRow does before the row's own apply. kNothing goes straight to it, so the apply is a
// create. kApplied first applies the base body with `setup` over it. kImported posts
// `import_record` to the service and imports the new object by its id.
enum class Start { kNothing, kApplied, kImported };

// One attribute that the plan after the row is expected to change. A JSON null stands for a value
// that is missing on that side. RunRow compares the list by position, and nlohmann objects iterate
// in key order, so a row with several changes has to list them sorted by attribute name.
struct Change {
  std::string attribute;
  json before;
  json after;
};

// The defaults describe the plainest case: create the base body, get unaltered answers, succeed,
// and plan nothing afterwards. A row names just the fields that differ. Designated initializers
// must follow the order of declaration, so moving a field here stops rows that name it out of
// order from compiling.
struct Row {
  std::string name{};
  Start start = Start::kNothing;
  std::vector<std::pair<std::string, std::string>> setup{};  // over the base body, for kApplied
  json import_record{};                                      // created at the service, for kImported
  std::vector<std::pair<std::string, std::string>> body{};   // over the base body, for the row's apply
  json faults = json::array();                               // how the service answers from the row's apply on
  bool faults_stay = false;                                  // ... and for the plan after it
  // For a row that starts from nothing, keeping the state means there is still no resource `r` in
  // it: both sides of the comparison are then null.
  std::string error{};                                       // the apply fails with this text and keeps the state
  std::vector<Change> then{};                                // the plan after the row changes exactly these
  std::string then_actions{};               // and does this ("update", "delete,create", "create"); empty: no changes
  std::string then_error{};                 // or the plan after fails with this text
  // An attribute expected as nullptr also matches one that is missing from the state, because
  // RunRow reads a missing attribute as null.
  std::map<std::string, json> state{};      // attributes stored by the row's apply
  std::map<std::string, json> refreshed{};  // attributes after the refresh of the plan after it
  std::string extra{};                      // configuration beside the resource
  std::string addr_suffix{};                // appended to the service address
  std::string addr{};                       // replaces the service address
  std::string lifecycle{};                  // the body of the resource's lifecycle block
  std::string provider_extra{};             // more lines of the provider block
  // The path of the PATCH takes its id from the state, so a row that sets this must start from an
  // applied or imported object.
  json service_change{};                    // sent as a PATCH of the object before the row's apply
  std::vector<std::string> output_has{};    // the row's apply says these (warnings, hints)
  // Checked by comparing the id in the state before and after the apply, so this too needs a row
  // with an object to start from.
  bool keeps_object = false;                // the row's apply changes the object in place
  // Setting this also changes how the row is applied: RunRow saves a plan, inspects it, and
  // applies that saved plan.
  std::set<std::string> planned_unknown{};  // the row's plan leaves exactly these unknown (when not empty)
};

// `type` forms the configuration and the resource address, while `collection` forms the paths of
// direct calls to the service. `base` holds the attributes that each row starts from.
struct Table {
  std::string type;        // zoderavi_server
  std::string collection;  // servers: the API path of the objects
  std::vector<std::pair<std::string, std::string>> base;
  std::vector<Row> rows;
};

// An empty method matches every method.
json Rule(const std::string& method, const std::string& path, json alter, int times = -1) {
  if (!method.empty()) alter["method"] = method;
  alter["path"] = path;
  // A negative count leaves `times` out of the rule, whereas zero is written into it.
  if (times >= 0) alter["times"] = times;
  return alter;
}
// The parameter is a vector so that one rule still gives an array with one element.
json Faults(std::vector<json> rules) { return json(std::move(rules)); }
// Members set in, or removed from, a JSON object answer.
json Set(const std::map<std::string, json>& members) {
  json alter = json::object();
  alter["set"] = json(members);
  return alter;
}
json Remove(const std::vector<std::string>& keys) {
  json alter = json::object();
  alter["remove"] = json(keys);
  return alter;
}
// The merge is by top-level member, with `b` winning. Set and Remove combine because they write
// different members, "set" and "remove"; of two Sets, the members of the second would replace
// those of the first.
json And(json a, const json& b) {
  a.update(b);
  return a;
}

// Makes an HCL string literal. Only quotes and backslashes are escaped: `${` is left as it is, so
// a row can pass an expression such as "${var.nothing}" and have the CLI evaluate it. Such an
// expression must not contain quotes, since they would be escaped too.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Every run of white space as one space.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters because output can hold bytes above 127, and std::isspace is undefined for
    // negative values other than EOF.
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    // Drops leading white space as well as repeats, while a run at the end still leaves one space:
    // " a\n  b\n" becomes "a b ".
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

class ResourceTables : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    repo_ = Env("ZODERAVI_REPO_ROOT");
    const std::string standin = Env("ZODERAVI_STANDIN_BINARY");
    const std::string provider = Env("ZODERAVI_PROVIDER_BINARY");
    ASSERT_FALSE(standin.empty() || provider.empty() || repo_.empty())
        << "set ZODERAVI_STANDIN_BINARY, ZODERAVI_PROVIDER_BINARY and ZODERAVI_REPO_ROOT";
    const std::string binary = Cli::Find(GetParam(), repo_);
    // Skipping comes before the folder is made and the service is started, so there is nothing to
    // clean up for a CLI that is not installed.
    if (binary.empty()) GTEST_SKIP() << "no " << GetParam() << " CLI";

    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char tmpl[] = "/tmp/zoderavi-tables-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    creds_.token = "acc-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    std::string error;
    standin_ = Standin::Start(standin, work_, creds_, &error);
    ASSERT_NE(standin_, nullptr) << error;
    // Cli takes the folder of the provider binary, so the path is cut at its last slash; a path
    // without a slash would be passed on whole.
    cli_ = std::make_unique<Cli>(binary, provider.substr(0, provider.rfind('/')), work_, creds_);
  }
  void TearDown() override {
    standin_.reset();
    // Still empty when SetUp skipped or failed before the folder existed; remove_all must not be
    // reached then.
    if (work_.empty()) return;
    // ZODERAVI_KEEP_TABLES_WORK keeps the folders (configurations, states, the stand-in's rules) to look into.
    if (Env("ZODERAVI_KEEP_TABLES_WORK").empty()) {
      std::filesystem::remove_all(work_);
    } else {
      std::cerr << "kept " << work_ << "\n";
    }
  }

  // The environment may point elsewhere; the build's own files by default.
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so it also falls back to the build's own
    // path.
    if (v != nullptr && *v != '\0') return v;
    // Copied into a std::string so that the comparisons below compare text and not pointers.
    const std::string n(name);
    if (n == "ZODERAVI_STANDIN_BINARY") return ZODERAVI_STANDIN_BINARY;
    if (n == "ZODERAVI_PROVIDER_BINARY") return ZODERAVI_PROVIDER_BINARY;
    if (n == "ZODERAVI_REPO_ROOT") return ZODERAVI_REPO_ROOT;
    // Reached for names without a build default. For ZODERAVI_KEEP_TABLES_WORK an empty result
    // means that the folders are removed.
    return "";
  }

  // Config names the resource under test `r` in every table, so this address finds it in a plan.
  // Helper resources in `extra` are called `other` and stay apart.
  std::string Address(const Table& t) const { return t.type + ".r"; }

  // Writes the whole main.tf for one step: the base attributes with `over` laid on them, the
  // provider block and the row's extras. `over` is separate from `row` because the setup apply
  // passes the row's `setup` with an otherwise empty Row, so that neither a special address nor a
  // lifecycle block affects the setup.
  std::string Config(const Table& t, const std::vector<std::pair<std::string, std::string>>& over,
                     const Row& row) const {
    std::vector<std::pair<std::string, std::string>> attrs = t.base;
    for (const auto& [k, v] : over) {
      bool found = false;
      for (auto& [bk, bv] : attrs) {
        if (bk == k) {
          bv = v;
          found = true;
        }
      }
      // An attribute that the base lacks is added at the end; one that the base has was replaced
      // in place above.
      if (!found) attrs.emplace_back(k, v);
    }
    std::string body;
    for (const auto& [k, v] : attrs) {
      // Checked after the merge, so kAbsent can take out an attribute of the base as well as one
      // named by the row alone.
      if (v == kAbsent) continue;
      const bool number = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
      body += "  " + k + " = " + (number ? v : Quote(v)) + "\n";
    }
    if (!row.lifecycle.empty()) body += "  lifecycle {\n    " + row.lifecycle + "\n  }\n";
    return "terraform {\n  required_providers {\n    zoderavi = { source = \"registry.terraform.io/rorivad/zoderavi\" "
           "}\n  }\n}\nprovider \"zoderavi\" {\n  addr = " +
           Quote(row.addr.empty() ? standin_->Addr() + row.addr_suffix : row.addr) + "\n" + row.provider_extra +
           "}\nresource \"" + t.type + "\" \"r\" {\n" + body + "}\n" + row.extra;
  }

  // The values of the resource in a `show -json` document (state or plan's prior state).
  json Values(const json& doc) const {
    if (!doc.is_object()) return nullptr;
    // A saved plan carries the refreshed state under "prior_state", while a state document has
    // "values" at its root. The same lookup therefore gives the stored values for one and the
    // values after the refresh for the other.
    const json* root = doc.contains("prior_state") ? &doc["prior_state"] : &doc;
    // A state without resources has no "values", and null then tells the caller that there is no
    // such object.
    if (!root->contains("values")) return nullptr;
    const json& resources = (*root)["values"]["root_module"]["resources"];
    if (!resources.is_array()) return nullptr;
    for (const json& r : resources) {
      // The mode leaves out data sources, and the name leaves out the `other` resources that some
      // rows add. The prefix asks for an address that begins with one of the provider's types.
      if (r.value("mode", "") == "managed" && r.value("address", "").rfind("zoderavi_", 0) == 0 &&
          r.value("name", "") == "r") {
        return r["values"];
      }
    }
    return nullptr;
  }
  // Reads what is stored in the folder's state, without a refresh, so faults set at the service do
  // not influence it.
  json StateValues(const std::string& dir) const { return Values(cli_->ShowJson(dir)); }

  // Used on runs that are meant to fail as well as on successful ones: an expected error must come
  // from the provider, not from the host rejecting what the provider returned. The checks do not
  // end the row, so the more specific ones after them still report.
  void NoHostComplaint(const CliRun& run, const std::string& step) const {
    for (const char* complaint : {"Provider produced", "plugin crashed", "panic:", "Unexpected Provider Error"}) {
      EXPECT_EQ(run.output.find(complaint), std::string::npos) << step << ": " << run.output;
    }
  }

  void RunTable(const Table& t) {
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      const Row& row = t.rows[i];
      // Adds the table, index and name of the row to each failure reported below, including those
      // from inside RunRow.
      SCOPED_TRACE(t.type + " row " + std::to_string(i) + ": " + row.name);
      const std::string dir = work_ + "/" + t.type + "-" + std::to_string(i);
      ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
      RunRow(t, row, dir);  // a failed row ends itself; the next rows still run
      // RunRow can return early with its faults still set, and they must not reach whatever the
      // test does next.
      standin_->ClearFaults();
    }
  }

  // Goes through one row in a fixed order: bring the object into the state, remember that state,
  // change the object at the service, set the faults, apply, check the state, then plan again and
  // compare the difference. A failed ASSERT leaves only this function, which is why the steps sit
  // in one of their own.
  void RunRow(const Table& t, const Row& row, const std::string& dir) {
    const std::vector<std::string> apply = {"apply", "-auto-approve", "-input=false", "-no-color"};
    standin_->ClearFaults();
    if (row.start == Start::kApplied) {
      // The empty Row keeps `addr`, `extra`, `lifecycle` and `provider_extra` out of the setup, so
      // the object is made under a plain configuration.
      ASSERT_TRUE(WriteText(dir + "/main.tf", Config(t, row.setup, Row{})));
      CliRun run = cli_->Run(dir, apply);
      ASSERT_EQ(run.exit, 0) << "setup apply: " << run.output;
    } else if (row.start == Start::kImported) {
      // The object is made by a direct call, so the provider first meets it during the import.
      auto [status, record] = standin_->Call("POST", "/" + t.collection, row.import_record);
      ASSERT_EQ(status, 201) << record.dump();
      // Import needs a matching resource block to exist already. The row's final configuration is
      // used, so the apply that follows shows how the imported values compare with it.
      ASSERT_TRUE(WriteText(dir + "/main.tf", Config(t, row.body, row)));
      CliRun run = cli_->Run(dir, {"import", "-input=false", "-no-color", Address(t), record["id"].get<std::string>()});
      ASSERT_EQ(run.exit, 0) << "import: " << run.output;
      NoHostComplaint(run, "import");
    }
    // Reading the state costs another CLI run, so it is done only for rows that use it: to compare
    // after an expected error, to compare ids, or to get the id for the PATCH. It has to happen
    // before the apply can change anything.
    const json before =
        row.error.empty() && !row.keeps_object && row.service_change.is_null() ? json() : StateValues(dir);
    if (!row.service_change.is_null()) {
      auto [status, changed] =
          standin_->Call("PATCH", "/" + t.collection + "/" + before.value("id", ""), row.service_change);
      ASSERT_EQ(status, 200) << changed.dump();
    }

    // For an applied start this replaces the setup's configuration in the same folder, which turns
    // the next apply into an update or a replacement of the existing object.
    ASSERT_TRUE(WriteText(dir + "/main.tf", Config(t, row.body, row)));
    // Set only now, so that the setup apply, the import and the PATCH got unaltered answers. From
    // here on the rules also apply to the refresh that precedes the row's own plan.
    standin_->SetFaults(row.faults);
    std::vector<std::string> applying = apply;
    // Unknown attributes can be seen only in a plan, so it is saved, read as JSON and then applied
    // itself. The attributes checked are thus those of the plan that really runs. Applying a saved
    // plan asks for no approval, so -auto-approve is not passed.
    if (!row.planned_unknown.empty()) {
      CliRun planned = cli_->Run(dir, {"plan", "-input=false", "-no-color", "-out=row.tfplan"});
      ASSERT_EQ(planned.exit, 0) << planned.output;
      EXPECT_EQ(UnknownAfter(cli_->ShowJson(dir, "row.tfplan"), t), row.planned_unknown) << planned.output;
      applying = {"apply", "-input=false", "-no-color", "row.tfplan"};
    }
    CliRun applied = cli_->Run(dir, applying);
    NoHostComplaint(applied, "apply");
    // The CLI wraps long diagnostic lines.
    for (const std::string& text : row.output_has) {
      // Both sides are squeezed, so an expected text matches even where the CLI broke the line
      // between two words.
      EXPECT_NE(Squeezed(applied.output).find(Squeezed(text)), std::string::npos) << "apply says \"" << text << "\":\n"
                                                                                  << applied.output;
    }
    if (row.error.empty()) {
      // Ends the row on an unexpected failure, since the state and plan checks below would just
      // repeat it.
      ASSERT_EQ(applied.exit, 0) << applied.output;
    } else {
      EXPECT_NE(applied.exit, 0) << applied.output;
      EXPECT_NE(applied.output.find(row.error), std::string::npos) << applied.output;
      // Compares every stored attribute, so a failed refresh or update that saved even part of its
      // answer shows up. After a failed create both sides are null.
      EXPECT_EQ(StateValues(dir), before) << "the state changed";
    }
    if (!row.state.empty() || row.keeps_object) {
      const json values = StateValues(dir);
      // A missing attribute reads as null, so an expected nullptr accepts both forms.
      for (const auto& [k, v] : row.state) EXPECT_EQ(values.value(k, json()), v) << "state " << k;
      if (row.keeps_object) {
        EXPECT_EQ(values.value("id", ""), before.value("id", "")) << "the object was replaced";
      }
    }

    // Without `faults_stay` the next refresh sees the service's real record. A row whose create
    // answer was altered then shows whether the provider settles on the real values without
    // planning a change.
    if (!row.faults_stay) standin_->ClearFaults();
    // With -detailed-exitcode the exit is 0 for no changes, 1 for an error and 2 for changes. The
    // plan is saved so that its differences can be read as JSON instead of from the printed text.
    CliRun plan = cli_->Run(dir, {"plan", "-input=false", "-no-color", "-detailed-exitcode", "-out=after.tfplan"});
    NoHostComplaint(plan, "plan after");
    if (!row.then_error.empty()) {
      EXPECT_EQ(plan.exit, 1) << plan.output;
      EXPECT_NE(plan.output.find(row.then_error), std::string::npos) << plan.output;
      // A plan that failed has no saved file to compare, so the row ends here.
      return;
    }
    // Stops on an error before after.tfplan is read. Which of the two exits is right depends on
    // the row and is checked below.
    ASSERT_TRUE(plan.exit == 0 || plan.exit == 2) << plan.output;
    const json doc = cli_->ShowJson(dir, "after.tfplan");
    ASSERT_TRUE(doc.is_object()) << "show -json of the plan failed";
    // `doc` is a plan, so Values takes its prior state, which is the object as the refresh left
    // it.
    for (const auto& [k, v] : row.refreshed) EXPECT_EQ(Values(doc).value(k, json()), v) << "refreshed " << k;

    std::vector<Change> changes;
    std::string actions;
    for (const json& rc : doc.value("resource_changes", json::array())) {
      // Skips helper resources from `extra`, whose own changes are not part of the row's
      // expectation.
      if (rc.value("address", "") != Address(t)) continue;
      const json& change = rc["change"];
      // Joins the actions in plan order: a replacement, given as ["delete", "create"], becomes
      // "delete,create". An unchanged resource may be listed as "no-op", which does no harm
      // because rows that expect no changes look at the exit alone.
      for (const json& a : change["actions"]) actions += (actions.empty() ? "" : ",") + a.get<std::string>();
      const json b = change.value("before", json::object());
      const json a = change.value("after", json::object());
      const json unknown = change.value("after_unknown", json::object());
      for (const auto& [k, v] : a.items()) {
        if (unknown.value(k, false) == true) continue;  // computed: known after apply
        // `before` is null when the object is to be created; each old value then counts as null.
        const json old = b.is_object() ? b.value(k, json()) : json();
        if (old != v) changes.push_back({k, old, v});
      }
    }
    // Exit 0 covers the whole configuration, so a change planned for a helper resource fails the
    // row too.
    if (row.then_actions.empty()) {
      EXPECT_EQ(plan.exit, 0) << "the plan after the row is not empty:\n" << plan.output;
      return;
    }
    EXPECT_EQ(plan.exit, 2) << plan.output;
    EXPECT_EQ(actions, row.then_actions) << plan.output;
    if (actions == "create") return;  // a create failed: the object is still to be made
    // The count must match before the loop indexes both lists side by side.
    ASSERT_EQ(changes.size(), row.then.size()) << plan.output;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].attribute, row.then[i].attribute);
      EXPECT_EQ(changes[i].before, row.then[i].before) << changes[i].attribute;
      EXPECT_EQ(changes[i].after, row.then[i].after) << changes[i].attribute;
    }
  }

  // The attributes of the resource's change in a saved plan that are known only after apply.
  std::set<std::string> UnknownAfter(const json& doc, const Table& t) const {
    // Stays empty when the document could not be read or the resource is not in it. The comparison
    // with the row's non-empty set then fails instead of passing unnoticed.
    std::set<std::string> out;
    if (!doc.is_object()) return out;
    for (const json& rc : doc.value("resource_changes", json::array())) {
      if (rc.value("address", "") != Address(t)) continue;
      const json unknown = rc["change"].value("after_unknown", json::object());
      for (const auto& [k, v] : unknown.items()) {
        // Only an attribute that is unknown as a whole has `true` here; known ones are left out or
        // false.
        if (v == true) out.insert(k);
      }
    }
    return out;
  }

  // The stand-in wants an SSH key of the organisation for every server.
  std::string SshKeyID() {
    auto [status, key] =
        standin_->Call("POST", "/ssh", json{{"name", "servers"}, {"comment", "c"}, {"type", "ed25519"}});
    // An EXPECT because the ASSERT macros return without a value, which a function returning a
    // string does not allow.
    EXPECT_EQ(status, 201) << key.dump();
    return key.value("id", "");
  }

  std::string repo_;
  // Set only once mkdtemp has made the folder; TearDown relies on this to know whether there is
  // something to remove.
  std::string work_;
  Credentials creds_;
  std::unique_ptr<Standin> standin_;
  std::unique_ptr<Cli> cli_;
};

// Faults on one collection: its create, and the read, update of one object.
struct Paths {
  std::string create, item;
};
// The item pattern requires one more path segment after the collection, so a rule on it does not
// touch the create or the list.
Paths PathsOf(const std::string& collection) { return {"/api/v1/" + collection, "/api/v1/" + collection + "/[^/]+"}; }

// Answers with status 200, so the provider can recognise the failure only by the content type or
// the body, not by the status.
const json kHtml = {{"status", 200}, {"content_type", "text/html"}, {"body", "<html><body>Sign in</body></html>"}};
const json kXml = {
    {"status", 200}, {"content_type", "application/xml"}, {"body", "<?xml version=\"1.0\"?><status>ok</status>"}};
// Valid JSON that parses without error but holds no field of a record, not even the id. It sets
// just the body of the answer.
const json kEmptyObject = {{"body", "{}"}};
// The heading the CLI prints for a required attribute that is null. The rows look for it, and the
// validate test counts how often it occurs.
const std::string kMissingRequired = "Missing Configuration for Required Attribute";
// The null is hidden behind a variable, so the attribute is null by value although the
// configuration does set it.
const std::string kNullVariable = "variable \"nothing\" {\n  type    = string\n  default = null\n}\n";

std::string Upper(std::string s) {
  // std::toupper needs a value in the range of unsigned char, hence the inner cast; the outer one
  // narrows its int result back.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(ResourceTables, Server) {
  // Comes before the table because the base, the import record and the row with the id in capitals
  // all contain it.
  const std::string key = SshKeyID();
  const Paths p = PathsOf("servers");
  Table t{"zoderavi_server",
          "servers",
          {{"hostname", "web-1"},
           {"private_ip_address", "10.0.0.10"},
           {"role", "agent"},
           {"ssh_key_id", key},
           {"ssh_user", "ubuntu"}},
          {}};
  // The same values as the base, as the JSON body of a direct create, so an imported server
  // differs from the configuration only by what a row changes.
  const json record = {{"hostname", "web-1"},
                       {"private_ip_address", "10.0.0.10"},
                       {"role", "agent"},
                       {"ssh_key_id", key},
                       {"ssh_user", "ubuntu"}};
  // `ip` sets the optional address and `noIP` removes it again. Neither is in the base, so rows
  // without them leave the attribute out.
  const std::pair<std::string, std::string> ip{"public_ip_address", "203.0.113.5"};
  const std::pair<std::string, std::string> noIP{"public_ip_address", kAbsent};
  // Several rows check that a respelling is no change: a server created with "AGENT" and then
  // configured as " agent " keeps "AGENT" in its state and plans nothing. A truly different answer
  // is treated otherwise: with "ready" configured and "provisioning" answered, the apply succeeds
  // with a warning and stores "ready", and the next plan shows provisioning to ready as an update.
  // Where nothing may be sent, the fault answers a PATCH with 500, so a request that should not
  // happen makes the apply fail.
  t.rows = {
      {.name = "created with the role in capitals", .body = {{"role", "AGENT"}}, .state = {{"role", "AGENT"}}},
      {.name = "the role respelt after the create",
       .start = Start::kApplied,
       .setup = {{"role", "AGENT"}},
       .body = {{"role", " agent "}},
       .state = {{"role", "AGENT"}}},
      {.name = "imported, the role configured in capitals",
       .start = Start::kImported,
       .import_record = record,
       .body = {{"role", "AGENT"}},
       .state = {{"role", "agent"}}},
      {.name = "the address padded", .start = Start::kApplied, .setup = {ip}, .body = {{ip.first, " 203.0.113.5 "}}},
      {.name = "the address removed stays at the service",
       .start = Start::kApplied,
       .setup = {ip},
       .body = {noIP},
       .state = {{"public_ip_address", "203.0.113.5"}}},
      {.name = "a bastion's address removed",
       .start = Start::kApplied,
       .setup = {{"role", "bastion"}, ip},
       .body = {{"role", "bastion"}, noIP}},
      {.name = "a bastion without an address is refused while planning, before anything is created",
       .body = {{"role", "Bastion"}},
       .error = "Public IP required for bastion",
       .then_error = "Public IP required for bastion",
       .extra = "resource \"zoderavi_label\" \"other\" {\n  key = \"k\"\n  value = \"v\"\n}\n"},
      {.name = "an empty status: the service's one after the refresh",
       .body = {{"status", ""}},
       .state = {{"status", ""}},
       .refreshed = {{"status", "pending"}}},
      {.name = "an empty status answered, changed later",
       .faults = Faults({Rule("POST", p.create, Set({{"status", ""}}))}),
       .state = {{"status", ""}},
       .refreshed = {{"status", "pending"}}},
      {.name = "the service answers another status than configured",
       .body = {{"status", "ready"}},
       .faults = Faults({Rule("POST", p.create, Set({{"status", "provisioning"}})),
                         Rule("GET", p.item, Set({{"status", "provisioning"}}))}),
       .faults_stay = true,
       .then = {{"status", "provisioning", "ready"}},
       .then_actions = "update",
       .state = {{"status", "ready"}},
       .output_has = {"Service holds another value for status",
                      "The plan set status to \"ready\", but the service answered \"provisioning\""}},
      {.name = "the service answers the role in another spelling",
       .faults =
           Faults({Rule("POST", p.create, Set({{"role", "Agent"}})), Rule("GET", p.item, Set({{"role", "Agent"}}))}),
       .faults_stay = true,
       .state = {{"role", "agent"}}},
      {.name = "the create answer lacks fields",
       .faults = Faults({Rule("POST", p.create, Remove({"hostname", "role", "ssh_user", "status"}))}),
       .state = {{"hostname", "web-1"}, {"role", "agent"}, {"status", nullptr}}},
      {.name = "every refresh lacks the hostname",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Remove({"hostname"}))}),
       .faults_stay = true,
       .then = {{"hostname", nullptr, "web-1"}},
       .then_actions = "update"},
      {.name = "the update answer differs from the plan",
       .start = Start::kApplied,
       .body = {{"hostname", "web-2"}},
       .faults = Faults({Rule("PATCH", p.item, And(Set({{"hostname", "WEB-2"}}), Remove({"ssh_user"})))}),
       .state = {{"hostname", "web-2"}, {"ssh_user", "ubuntu"}},
       .output_has = {"The plan set hostname to \"web-2\", but the service answered \"WEB-2\"",
                      "The plan set ssh_user to \"ubuntu\", but the service's answer left it out"}},
      {.name = "the create answered with {}",
       .faults = Faults({Rule("POST", p.create, kEmptyObject)}),
       .error = "Create server failed",
       .then_actions = "create"},
      {.name = "a refresh answered with {}",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, kEmptyObject)}),
       .error = "Read server failed"},
      {.name = "a refresh answered with a page",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, kHtml)}),
       .error = "Read server failed",
       .output_has = {"The service answered with an HTML page instead of JSON"}},
      {.name = "a refresh answered with a record without an id",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Remove({"id"}))}),
       .error = "Read server failed"},
      {.name = "an update answered with another server's record",
       .start = Start::kApplied,
       .body = {{"hostname", "web-2"}},
       .faults = Faults({Rule("PATCH", p.item, Set({{"id", kOtherId}}))}),
       .error = "Update server failed"},
      {.name = "an address with a trailing slash", .addr_suffix = "/"},
      {.name = "an ignored status the service changed is not sent back",
       .start = Start::kApplied,
       .setup = {{"status", "ready"}},
       .body = {{"hostname", "web-2"}, {"status", "ready"}},
       .state = {{"status", "provisioning"}, {"hostname", "web-2"}},
       .refreshed = {{"status", "provisioning"}},
       .lifecycle = "ignore_changes = [status]",
       .service_change = {{"status", "provisioning"}}},
      {.name = "an empty address the service leaves out",
       .body = {{ip.first, ""}},
       .faults = Faults({Rule("", "/api/v1/servers(/[^/]+)?", Remove({"public_ip_address"}))}),
       .faults_stay = true,
       .state = {{"public_ip_address", ""}}},
      {.name = "an empty address for a server without one sends nothing",
       .start = Start::kApplied,
       .body = {{ip.first, ""}},
       .faults = Faults({Rule("PATCH", p.item, {{"status", 500}, {"body", "nothing may be sent"}})}),
       .state = {{"public_ip_address", ""}}},
      {.name = "the key id in capitals, answered in lower case",
       .body = {{"ssh_key_id", Upper(key)}},
       .faults = Faults({Rule("", "/api/v1/servers(/[^/]+)?", Set({{"ssh_key_id", key}}))}),
       .faults_stay = true,
       .state = {{"ssh_key_id", Upper(key)}}},
      {.name = "a changed hostname plans only what an update changes as unknown",
       .start = Start::kApplied,
       .body = {{"hostname", "web-2"}},
       .planned_unknown = {"updated_at", "raw"}},
  };
  RunTable(t);
}

TEST_P(ResourceTables, SshKey) {
  const Paths p = PathsOf("ssh");
  Table t{"zoderavi_ssh_key", "ssh", {{"name", "deploy"}, {"comment", "deploy@example.com"}, {"type", "ed25519"}}, {}};
  // No row expects an update of a key: a name changed at the service plans "delete,create". The
  // last two rows are the exceptions to replacement, where `keeps_object` checks that dropping an
  // empty type, or adding bits to an ed25519 key, leaves the id as it was. In the import row, the
  // apply may replace the key but the plan after it must be empty, so the replacement happens once
  // and does not repeat.
  t.rows = {
      {.name = "created", .state = {{"private_key_pem", nullptr}, {"type", "ed25519"}, {"bits", nullptr}}},
      {.name = "an empty type", .body = {{"type", ""}, {"bits", "3072"}}, .state = {{"type", ""}, {"bits", 3072}}},
      {.name = "imported: the attributes the service does not return replace the key once",
       .start = Start::kImported,
       .import_record = {{"name", "deploy"}, {"comment", "deploy@example.com"}, {"type", "ed25519"}}},
      {.name = "the create answer lacks the name",
       .faults = Faults({Rule("POST", p.create, Remove({"name", "fingerprint"}))}),
       .state = {{"name", "deploy"}, {"fingerprint", nullptr}}},
      {.name = "renamed at the service",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Set({{"name", "renamed"}}))}),
       .faults_stay = true,
       .then = {{"name", "renamed", "deploy"}},
       .then_actions = "delete,create"},
      {.name = "the create answered with {}",
       .faults = Faults({Rule("POST", p.create, kEmptyObject)}),
       .error = "Create ssh key failed",
       .then_actions = "create"},
      {.name = "a refresh answered with an XML page",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, kXml)}),
       .error = "Read ssh key failed"},
      {.name = "a refresh answered with another key's record",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Set({{"id", kOtherId}}))}),
       .error = "Read ssh key failed"},
      {.name = "an empty type removed makes no new key",
       .start = Start::kApplied,
       .setup = {{"type", ""}},
       .body = {{"type", kAbsent}},
       .state = {{"type", nullptr}},
       .keeps_object = true},
      {.name = "the size of an ed25519 key makes no new key",
       .start = Start::kApplied,
       .body = {{"bits", "4096"}},
       .state = {{"bits", 4096}},
       .keeps_object = true},
  };
  RunTable(t);
}

// The label and the annotation are twins; the label has the full table.
// `root`: the stand-in's address without the API's path.
Table KeyValueTable(const std::string& type, const std::string& collection, const std::string& noun, bool full,
                    const std::string& root = "") {
  const Paths p = PathsOf(collection);
  // The angle brackets and the ampersand are characters that some JSON writers escape. The value
  // has to come back unchanged, or the plans after the rows would not be empty.
  Table t{type, collection, {{"key", "env"}, {"value", "dev <team> & co"}}, {}};
  t.rows = {
      {.name = "created", .state = {{"value", "dev <team> & co"}}},
      {.name = "imported",
       .start = Start::kImported,
       .import_record = {{"key", "env"}, {"value", "dev <team> & co"}},
       .state = {{"key", "env"}}},
      {.name = "the create answer lacks the value",
       .faults = Faults({Rule("POST", p.create, Remove({"value"}))}),
       .state = {{"value", "dev <team> & co"}}},
      {.name = "a refresh answered with {}",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, kEmptyObject)}),
       .error = "Read " + noun + " failed"},
      {.name = "an update answered with a page",
       .start = Start::kApplied,
       .body = {{"value", "prod"}},
       .faults = Faults({Rule("PATCH", p.item, kHtml)}),
       .error = "Update " + noun + " failed"},
  };
  // The short table stops here; it covers create, import, refresh and update once each, plus one
  // incomplete create answer.
  if (!full) return t;
  // In the row whose value turns out null, the id of `other` is unknown while planning, so the
  // conditional is unknown too and the plan is accepted. During the apply `other` is created, its
  // id is shorter than 100 characters, and the value becomes null. By the plan after it the id is
  // known, so the same error already comes while planning. The state check still holds although
  // `other` was stored, because Values looks only at `r`.
  const std::vector<Row> more = {
      {.name = "every refresh lacks the value",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Remove({"value"}))}),
       .faults_stay = true,
       .then = {{"value", nullptr, "dev <team> & co"}},
       .then_actions = "update"},
      {.name = "the update answer lacks the value",
       .start = Start::kApplied,
       .body = {{"value", "prod"}},
       .faults = Faults({Rule("PATCH", p.item, Remove({"value"}))}),
       .state = {{"value", "prod"}},
       .output_has = {"Service holds another value for value",
                      "The plan set value to \"prod\", but the service's answer left it out"}},
      {.name = "the key changed in place", .start = Start::kApplied, .body = {{"key", "team"}}},
      {.name = "the create answered with {}",
       .faults = Faults({Rule("POST", p.create, kEmptyObject)}),
       .error = "Create " + noun + " failed",
       .then_actions = "create"},
      {.name = "a refresh answered with a list",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, {{"body", "[]"}})}),
       .error = "Read " + noun + " failed"},
      {.name = "a refresh answered with a record without an id",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Remove({"id"}))}),
       .error = "Read " + noun + " failed"},
      {.name = "a required value from a variable that is null",
       .body = {{"value", "${var.nothing}"}},
       .error = kMissingRequired,
       .then_error = kMissingRequired,
       .extra = kNullVariable},
      {.name = "a required value that turns out null when applying",
       .body = {{"value", "${length(" + type + ".other.id) > 100 ? " + type + ".other.key : null}"}},
       .error = kMissingRequired,
       .then_error = kMissingRequired,
       .extra = "resource \"" + type + "\" \"other\" {\n  key = \"k\"\n  value = \"v\"\n}\n"},
      {.name = "an empty value the service leaves out",
       .body = {{"value", ""}},
       .faults = Faults({Rule("", "/api/v1/" + collection + "(/[^/]+)?", Remove({"value"}))}),
       .faults_stay = true,
       .state = {{"value", ""}}},
      {.name = "a changed value plans only what an update changes as unknown",
       .start = Start::kApplied,
       .body = {{"value", "prod"}},
       .planned_unknown = {"updated_at", "raw"}},
      {.name = "refused credentials say which are in use",
       .error = "Create " + noun + " failed",
       .then_actions = "create",
       .provider_extra = "  bearer = \"not-the-token\"\n",
       .output_has = {"The service did not accept the credentials in use, set by bearer (or ZODERAVI_TOKEN)"}},
      {.name = "an address without the API's path fails a list with a hint",
       .error = "List " + noun + "s failed",
       .then_error = "A list was answered with 404",
       .extra = "data \"zoderavi_" + collection + "\" \"all\" {}\n",
       .addr = root,
       .output_has = {"check that addr (\"" + root + "\") is the service API's base URL"}},
  };
  t.rows.insert(t.rows.end(), more.begin(), more.end());
  return t;
}

TEST_P(ResourceTables, Label) {
  const std::string addr = standin_->Addr();
  // Cuts the 7 characters of "/api/v1" from the end of the address, which gives the root that the
  // last row of the full table needs. The number has to follow if that path changes length.
  RunTable(KeyValueTable("zoderavi_label", "labels", "label", true, addr.substr(0, addr.size() - 7)));
}

TEST_P(ResourceTables, Annotation) {
  // No root is passed, since the row that uses it belongs to the full table.
  RunTable(KeyValueTable("zoderavi_annotation", "annotations", "annotation", false));
}

TEST_P(ResourceTables, Taint) {
  const Paths p = PathsOf("taints");
  Table t{"zoderavi_taint", "taints", {{"key", "gpu"}, {"value", "true"}, {"effect", "NoSchedule"}}, {}};
  // A changed effect is an update in place, both when the configuration changes it and when the
  // service does: "Drain" read back against "NoSchedule" plans "update" and not a replacement. The
  // rows with a wrong or empty record cover create, read and update, and each expects the error to
  // name its own operation.
  t.rows = {
      {.name = "created", .state = {{"effect", "NoSchedule"}}},
      {.name = "imported",
       .start = Start::kImported,
       .import_record = {{"key", "gpu"}, {"value", "true"}, {"effect", "NoSchedule"}}},
      {.name = "the effect changed in place", .start = Start::kApplied, .body = {{"effect", "NoExecute"}}},
      {.name = "the create answer lacks fields",
       .faults = Faults({Rule("POST", p.create, Remove({"value", "effect"}))}),
       .state = {{"value", "true"}, {"effect", "NoSchedule"}}},
      {.name = "an effect the service changed elsewhere",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Set({{"effect", "Drain"}}))}),
       .faults_stay = true,
       .then = {{"effect", "Drain", "NoSchedule"}},
       .then_actions = "update"},
      {.name = "the create answered with a record without an id",
       .faults = Faults({Rule("POST", p.create, Remove({"id"}))}),
       .error = "Create taint failed",
       .then_actions = "create"},
      {.name = "a refresh answered with another taint's record",
       .start = Start::kApplied,
       .faults = Faults({Rule("GET", p.item, Set({{"id", kOtherId}}))}),
       .error = "Read taint failed"},
      {.name = "an update answered with {}",
       .start = Start::kApplied,
       .body = {{"value", "false"}},
       .faults = Faults({Rule("PATCH", p.item, kEmptyObject)}),
       .error = "Update taint failed"},
  };
  RunTable(t);
}

// `validate` refuses a required attribute set to null, in every resource type.
TEST_P(ResourceTables, ValidateRefusesARequiredValueSetToNull) {
  const std::string dir = work_ + "/validate";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // Each body sets exactly one required attribute to null and gives the others a value, so one
  // error per resource is expected. A new resource type belongs in this list as well.
  const std::vector<std::pair<std::string, std::string>> resources = {
      {"zoderavi_server",
       "hostname = null\n  private_ip_address = \"10.0.0.1\"\n  role = \"agent\"\n  ssh_key_id = "
       "\"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f\"\n  ssh_user = \"u\""},
      {"zoderavi_ssh_key", "name = \"n\"\n  comment = null"},
      {"zoderavi_label", "key = \"k\"\n  value = null"},
      {"zoderavi_annotation", "key = null\n  value = \"v\""},
      {"zoderavi_taint", "key = \"k\"\n  value = \"v\"\n  effect = null"},
  };
  std::string config =
      "terraform {\n  required_providers {\n    zoderavi = { source = "
      "\"registry.terraform.io/rorivad/zoderavi\" }\n  }\n}\n";
  // The name `r` can be used for each block because an address includes the type.
  for (const auto& [type, body] : resources) config += "resource \"" + type + "\" \"r\" {\n  " + body + "\n}\n";
  ASSERT_TRUE(WriteText(dir + "/main.tf", config));
  CliRun run = cli_->Run(dir, {"validate", "-no-color"});
  EXPECT_EQ(run.exit, 1) << run.output;
  NoHostComplaint(run, "validate");
  std::size_t count = 0;
  for (std::size_t at = run.output.find(kMissingRequired); at != std::string::npos;
       at = run.output.find(kMissingRequired, at + 1)) {
    // Counting, and not just finding, the heading shows that no type is missed and that none
    // reports the same attribute twice.
    ++count;
  }
  EXPECT_EQ(count, resources.size()) << run.output;
  for (const auto& [type, body] : resources) {
    // The count alone could be right with one type reported twice and another not at all, so each
    // block must also be named in the output.
    EXPECT_NE(run.output.find("in resource \"" + type + "\" \"r\""), std::string::npos) << type << "\n" << run.output;
  }
}

// Requests name the provider, its version and the host's version.
TEST_P(ResourceTables, RequestsNameTheProviderAndTheHost) {
  testsupport::RecordingServer service;
  // Answers each request with an empty JSON list, which is enough for the data source to succeed
  // and the plan to exit with 0.
  service.SetHandler([](const testsupport::RecordedRequest&) {
    return testsupport::ScriptedResponse{200, {{"Content-Type", "application/json"}}, "[]"};
  });
  const std::string dir = work_ + "/user-agent";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_TRUE(WriteText(dir + "/main.tf",
                        "terraform {\n  required_providers {\n    zoderavi = { source = "
                        "\"registry.terraform.io/rorivad/zoderavi\" }\n  }\n}\nprovider \"zoderavi\" {\n  addr = " +
                            Quote(service.BaseUrl() + "/api/v1") + "\n}\ndata \"zoderavi_labels\" \"all\" {}\n"));
  CliRun run = cli_->Run(dir, {"plan", "-input=false", "-no-color"});
  ASSERT_EQ(run.exit, 0) << run.output;
  // Makes sure that there is a recorded request before Last() is used.
  ASSERT_GE(service.RequestCount(), 1u);
  // "terraform-provider-zoderavi/1.0.0 (+Terraform 1.11.4)"
  const std::string ua = service.Last().Header("User-Agent");
  const std::string product = "terraform-provider-zoderavi/";
  const std::string::size_type open = ua.find(" (+Terraform ");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // header begins with the product name.
  ASSERT_EQ(ua.rfind(product, 0), 0u) << ua;
  ASSERT_NE(open, std::string::npos) << ua;
  ASSERT_TRUE(ua.ends_with(")")) << ua;
  // Takes what lies between the product name and the bracket. The assertions above must have
  // passed, since the length is computed from `open`.
  const std::string ours = ua.substr(product.size(), open - product.size());
  EXPECT_EQ(ours.find_first_not_of("0123456789."), std::string::npos) << ua;
  // The opening " (+Terraform " has 13 characters, and the final ")" is one more, hence 13 and 14.
  // In the example above, the bracket opens at 33 and the header has 53 characters, so 53 - 33 -
  // 14 = 6 characters from position 46 give "1.11.4".
  const std::string host = ua.substr(open + 13, ua.size() - open - 14);
  EXPECT_FALSE(host.empty()) << ua;
  // A space or bracket here would mean that the header carries more than a bare version after the
  // host's name.
  EXPECT_EQ(host.find_first_of(" ()"), std::string::npos) << ua;
  // Terraform tells its own version; OpenTofu the Terraform version it matches.
  if (GetParam().rfind("terraform", 0) == 0) {
    const CliRun version = cli_->Run(dir, {"version"});
    // The newline ends the match, so a reported 1.11.4 is not found in a printed 1.11.40.
    EXPECT_NE(version.out.find("Terraform v" + host + "\n"), std::string::npos) << version.out;
  }
}

// Runs each test above once per CLI name, so a CLI that is not installed shows up as skipped tests
// rather than as missing ones.
INSTANTIATE_TEST_SUITE_P(Cli, ResourceTables, ::testing::ValuesIn(Cli::Names()), TestNameOf);

}  // namespace
}  // namespace acceptance
