#include "tests/acceptance/cli_workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <httplib.h>

namespace acceptance {
namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kCliTimeout{180000};

bool Executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The first match in PATH order wins. Empty entries, which a shell takes as the current folder,
// are skipped.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && Executable(dir + "/" + name)) return dir + "/" + name;
  }
  return {};
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Credentials::Env() const {
  return {{"ZODERAVI_TOKEN", token},   {"ZODERAVI_ORG_ID", org_id}, {"ZODERAVI_API_KEY", ""}, {"ZODERAVI_ORG_KEY", ""},
          {"ZODERAVI_ORG_SECRET", ""}, {"ZODERAVI_ADDR", ""},       {"TF_LOG", ""},           {"TF_INPUT", "0"},
          {"TF_IN_AUTOMATION", "1"},   {"CHECKPOINT_DISABLE", "1"}};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  // Written aside and renamed, so that a reader never sees half a file.
  const std::string tmp = path + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename. The temporary file
    // lies beside the target because rename cannot cross file systems.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::unique_ptr<Standin> Standin::Start(const std::string& binary, const std::string& dir, const Credentials& creds,
                                        std::string* error) {
  std::unique_ptr<Standin> s(new Standin());
  s->creds_ = creds;
  s->faults_file_ = dir + "/faults.json";
  // Needs faults_file_ set, and comes before the launch so that the file named on the command line
  // exists.
  s->ClearFaults();
  s->process_ =
      testsupport::PluginProcess::Start(binary, {"-port=0", "-test-faults=" + s->faults_file_}, creds.Env(), error);
  if (!s->process_) return nullptr;
  const std::string marker = "listening on http://127.0.0.1:";
  // Waits for the path that follows the port, not for the marker before it, so the port's digits
  // are complete when read.
  if (!s->process_->WaitForStderr("/api/v1", std::chrono::seconds(20))) {
    *error = "the stand-in did not start: " + s->process_->Stderr();
    return nullptr;
  }
  const std::string log = s->process_->Stderr();
  const auto at = log.find(marker);
  if (at == std::string::npos) {
    *error = "no port in the stand-in's log: " + log;
    return nullptr;
  }
  // atoi stops at the first character that is not a digit: "43121/api/v1" gives 43121.
  s->port_ = std::atoi(log.c_str() + at + marker.size());
  return s;
}

void Standin::SetFaults(const json& rules) const { WriteText(faults_file_, rules.dump()); }

std::pair<int, json> Standin::Call(const std::string& method, const std::string& path, const json& body) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(20, 0);
  const httplib::Headers headers = {{"Authorization", "Bearer " + creds_.token}, {"X-Org-ID", creds_.org_id}};
  const std::string target = "/api/v1" + path;
  httplib::Result r = method == "POST"     ? client.Post(target.c_str(), headers, body.dump(), "application/json")
                      : method == "PATCH"  ? client.Patch(target.c_str(), headers, body.dump(), "application/json")
                      : method == "DELETE" ? client.Delete(target.c_str(), headers)
                                           : client.Get(target.c_str(), headers);
  // -1 means no HTTP answer came at all. An answer whose body is not JSON, such as the empty one
  // of a 204, keeps its status and carries a discarded value. A method other than the three named
  // above is sent as GET.
  if (!r) return {-1, nullptr};
  return {r->status, json::parse(r->body, nullptr, false)};
}

std::string Cli::Find(const std::string& name, const std::string& repo_root) {
  // "terraform-1.14" gives ZODERAVI_TERRAFORM_1_14. A variable that does not point to an
  // executable is passed over, and the search goes on.
  std::string var = "ZODERAVI_";
  for (char c : name)
    var += (c == '-' || c == '.') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (std::string v = Env(var.c_str()); Executable(v)) return v;
  if (name != "terraform" && Executable(repo_root + "/.tools/bin/" + name)) return repo_root + "/.tools/bin/" + name;
  if (name == "terraform" || name == "tofu") return OnPath(name);
  return {};
}

std::string TestNameOf(const ::testing::TestParamInfo<std::string>& cli) {
  std::string name = cli.param;
  // Names that differ only in punctuation become equal here, and GoogleTest needs parameter names
  // to be unique.
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<std::string> Cli::Names() {
  std::vector<std::string> names;
  // Split at commas only; a space beside one would become part of the name.
  std::stringstream list(ZODERAVI_ACCEPTANCE_CLIS);
  std::string name;
  while (std::getline(list, name, ',')) names.push_back(name);
  return names;
}

Cli::Cli(std::string binary, const std::string& provider_dir, const std::string& work, const Credentials& creds)
    : binary_(std::move(binary)), env_(creds.Env()) {
  const std::string rc = work + "/cli.tfrc";
  // OpenTofu reads addresses recorded under the other default registry as its own.
  WriteText(rc, "provider_installation {\n  dev_overrides {\n    \"registry.terraform.io/rorivad/zoderavi\" = \"" +
                    provider_dir + "\"\n    \"registry.opentofu.org/rorivad/zoderavi\" = \"" + provider_dir +
                    "\"\n  }\n  direct {}\n}\n");
  // Only loopback traffic: no home configuration, no registry, no update checks.
  ::mkdir((work + "/home").c_str(), 0700);
  env_.emplace_back("HOME", work + "/home");
  env_.emplace_back("TF_CLI_CONFIG_FILE", rc);
  // An empty value counts as unset, so the CLI keeps its data in .terraform under each working
  // folder.
  env_.emplace_back("TF_DATA_DIR", "");
}

CliRun Cli::Run(const std::string& dir, const std::vector<std::string>& args) const {
  // -chdir is a global option and has to stand before the subcommand.
  std::vector<std::string> all = {"-chdir=" + dir};
  all.insert(all.end(), args.begin(), args.end());
  CliRun run;
  std::string error;
  auto p = testsupport::PluginProcess::Start(binary_, all, env_, &error);
  if (!p) {
    run.output = error;
    return run;
  }
  std::optional<int> exit = p->WaitExit(kCliTimeout);
  // The output may still be arriving after the exit, so it is read only once the pipes close or
  // ten seconds pass.
  p->WaitOutputClosed(std::chrono::seconds(10));
  run.out = p->Stdout();
  run.output = run.out + p->Stderr();
  // A timeout gives -1, as does a failed start above, where output holds the reason.
  run.exit = exit.value_or(-1);
  return run;
}

json Cli::ShowJson(const std::string& dir, const std::string& plan_file) const {
  std::vector<std::string> args = {"show", "-json", "-no-color"};
  if (!plan_file.empty()) args.push_back(plan_file);
  CliRun run = Run(dir, args);
  if (run.exit != 0) return nullptr;
  // The JSON document is the first line that opens an object.
  std::stringstream lines(run.out);
  std::string line;
  // Reads standard output alone, so messages on standard error cannot get in. A line that opens
  // with "{" but does not parse gives a discarded value, not null.
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '{') return json::parse(line, nullptr, false);
  }
  return nullptr;
}

}  // namespace acceptance
