// Error answers that are not what a well-behaved service sends, through each
// real CLI against the stand-in: an HTML page in ISO 8859-1 (bytes that are not
// UTF-8) that quotes the request's bearer token, on a create, a refresh, a
// delete, a data source's read and an ephemeral resource's open. The user
// must see the status and the service's text, with U+FFFD for the stray bytes
// and the token masked, and never the host's complaint that the provider's
// answer could not be decoded.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/acceptance/cli_workspace.h"

namespace acceptance {
namespace {

using nlohmann::json;

// "Café fermé", as the page carries it; the CLI shows U+FFFD for each é.
constexpr char kPage[] = "<html><body><h1>Erreur 500</h1><p>Caf\u00e9 ferm\u00e9</p><p>Authorization: Bearer ";
constexpr char kShown[] = "Caf\uFFFD ferm\uFFFD";

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The version the CLI reports ("1.11.4"), as {major, minor}; {0, 0} when unknown.
std::pair<int, int> VersionOf(const Cli& cli, const std::string& dir) {
  const CliRun run = cli.Run(dir, {"version", "-json"});
  const json doc = json::parse(run.out, nullptr, false);
  const std::string v = doc.is_object() ? doc.value("terraform_version", "") : "";
  int major = 0, minor = 0;
  if (std::sscanf(v.c_str(), "%d.%d", &major, &minor) != 2) return {0, 0};
  return {major, minor};
}

class ErrorPages : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    repo_ = Env("ZODERAVI_REPO_ROOT", ZODERAVI_REPO_ROOT);
    provider_dir_ = std::filesystem::path(Env("ZODERAVI_PROVIDER_BINARY", ZODERAVI_PROVIDER_BINARY)).parent_path();
    binary_ = Cli::Find(GetParam(), repo_);
    if (binary_.empty()) GTEST_SKIP() << "no " << GetParam() << " CLI";
    char tmpl[] = "/tmp/zoderavi-pages-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    creds_.token = "pages-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    std::string error;
    standin_ = Standin::Start(Env("ZODERAVI_STANDIN_BINARY", ZODERAVI_STANDIN_BINARY), work_, creds_, &error);
    ASSERT_NE(standin_, nullptr) << error;
    cli_ = std::make_unique<Cli>(binary_, provider_dir_, work_, creds_);
  }
  void TearDown() override {
    standin_.reset();
    if (!work_.empty()) std::filesystem::remove_all(work_);
  }

  json PageRule(const std::string& method, const std::string& path) const {
    return json::array({{{"method", method},
                         {"path", path},
                         {"status", 500},
                         {"content_type", "text/html; charset=iso-8859-1"},
                         {"body_latin1", kPage + creds_.token + "</p></body></html>"}}});
  }

  // A folder holding `body` under the provider's configuration.
  std::string Folder(const std::string& name, const std::string& body) const {
    const std::string dir = work_ + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    WriteText(
        dir + "/main.tf",
        "terraform {\n  required_providers {\n    zoderavi = { source = \"registry.terraform.io/rorivad/zoderavi\" "
        "}\n  }\n}\nprovider \"zoderavi\" {\n  addr = \"" +
            standin_->Addr() + "\"\n}\n" + body);
    return dir;
  }

  // The run failed with the operation's summary and the page's status and
  // text, but not the token it quoted.
  void ShowsThePage(const CliRun& run, const std::string& summary) const {
    EXPECT_NE(run.exit, 0) << run.output;
    EXPECT_NE(run.output.find(summary), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("status=500: 500 Internal Server Error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kShown), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Bearer [MASKED]"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(creds_.token), std::string::npos) << run.output;
    for (const char* complaint : {"invalid UTF-8", "failed to unmarshal", "Plugin did not respond", "plugin crashed"}) {
      EXPECT_EQ(run.output.find(complaint), std::string::npos) << run.output;
    }
  }

  std::string repo_, provider_dir_, binary_, work_;
  Credentials creds_;
  std::unique_ptr<Standin> standin_;
  std::unique_ptr<Cli> cli_;
};

const std::vector<std::string> kApply = {"apply", "-auto-approve", "-input=false", "-no-color"};
const std::vector<std::string> kPlan = {"plan", "-input=false", "-no-color"};

TEST_P(ErrorPages, ReachTheUserOnEveryOperationOfAResource) {
  const std::string dir =
      Folder("label", "resource \"zoderavi_label\" \"r\" {\n  key = \"env\"\n  value = \"dev\"\n}\n");
  standin_->SetFaults(PageRule("POST", "/api/v1/labels"));
  ShowsThePage(cli_->Run(dir, kApply), "Create label failed");

  standin_->ClearFaults();
  ASSERT_EQ(cli_->Run(dir, kApply).exit, 0);
  standin_->SetFaults(PageRule("GET", "/api/v1/labels/[^/]+"));
  ShowsThePage(cli_->Run(dir, kPlan), "Read label failed");

  standin_->SetFaults(PageRule("DELETE", "/api/v1/labels/[^/]+"));
  ShowsThePage(cli_->Run(dir, {"destroy", "-auto-approve", "-input=false", "-no-color"}), "Delete label failed");
  standin_->ClearFaults();
  EXPECT_EQ(cli_->Run(dir, {"destroy", "-auto-approve", "-input=false", "-no-color"}).exit, 0);
}

TEST_P(ErrorPages, ReachTheUserFromADataSource) {
  const std::string dir = Folder("labels", "data \"zoderavi_labels\" \"all\" {}\n");
  standin_->SetFaults(PageRule("GET", "/api/v1/labels"));
  ShowsThePage(cli_->Run(dir, kPlan), "List labels failed");
}

TEST_P(ErrorPages, ReachTheUserFromAnEphemeralResource) {
  // Ephemeral resources came with Terraform 1.10 and OpenTofu 1.11.
  auto [major, minor] = VersionOf(*cli_, Folder("version", ""));
  if (major == 1 && minor < (GetParam().rfind("tofu", 0) == 0 ? 11 : 10)) {
    GTEST_SKIP() << binary_ << " has no ephemeral resources";
  }
  auto [status, key] = standin_->Call("POST", "/ssh", json{{"name", "k"}, {"comment", "c"}, {"type", "ed25519"}});
  ASSERT_EQ(status, 201) << key.dump();
  const std::string dir = Folder(
      "ephemeral", "ephemeral \"zoderavi_ssh_key_private\" \"k\" {\n  id = \"" + key.value("id", "") + "\"\n}\n");
  standin_->SetFaults(PageRule("GET", "/api/v1/ssh/[^/]+"));
  ShowsThePage(cli_->Run(dir, kPlan), "Read ssh key failed");
}

INSTANTIATE_TEST_SUITE_P(Cli, ErrorPages, ::testing::ValuesIn(Cli::Names()), TestNameOf);

}  // namespace
}  // namespace acceptance
