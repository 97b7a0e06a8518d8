// What a user waits for: a whole CLI run. One configuration of `resources`
// servers against the stand-in, run by a real CLI with each plugin through
// `apply`, a `plan` with refresh that must find no change, and `destroy`, at
// each `parallelism`. Every plugin process the CLI starts runs under
// plugin-launcher, which records its CPU time and peak resident set and the
// moments during which a call of the host was in flight.
//
// Per operation and parallelism: the CLI's wall time; the summed CPU time and
// the largest peak RSS of the plugin processes; the share of the wall time
// with at least one provider call in flight (in per cent); the number of calls.
//
// Settings: resources=1000, parallelism=10,50, ops=apply,plan,destroy (apply
// is always run; each round has a stand-in of its own, so leaving destroy out
// leaves nothing behind), cli=PATH (default: terraform on
// the PATH), calls=1 (0: no call timing, the launcher only records rusage),
// standin=PATH, launcher=PATH (default: the ones of this build).
//
// The side's provider type is its binary's name without "terraform-provider-":
// "zoderavi" (registry.terraform.io/rorivad/zoderavi, zoderavi_server) or
// "peer" (registry.terraform.io/peer/peer, peer_server).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/compare/scenario.h"
#include "tests/support/protocol_driver.h"

#ifndef ZODERAVI_STANDIN_BINARY
#define ZODERAVI_STANDIN_BINARY ""
#endif
#ifndef ZODERAVI_LAUNCHER_BINARY
#define ZODERAVI_LAUNCHER_BINARY ""
#endif

extern char** environ;

namespace bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;
namespace fs = std::filesystem;

constexpr const char* kToken = "cli-plan-bench-token";
constexpr const char* kOrg = "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c";
constexpr const char* kOps[] = {"apply", "plan", "destroy"};

// The operations of `ops=` in their fixed order; `apply` always, as the
// others need what it made.
std::vector<std::string> Ops(const std::string& text) {
  std::vector<std::string> out;
  for (const char* op : kOps) {
    if (std::string(op) == "apply" || ("," + text + ",").find("," + std::string(op) + ",") != std::string::npos) {
      out.emplace_back(op);
    }
  }
  return out;
}

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (!part.empty()) out.push_back(std::stoi(part));
  }
  return out;
}

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream in(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(in, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The provider a binary serves: its type and registry namespace.
struct ProviderName {
  std::string type;
  std::string ns;
};

ProviderName NameOf(const std::string& binary) {
  std::string base = fs::path(binary).filename().string();
  const std::string prefix = "terraform-provider-";
  if (base.rfind(prefix, 0) == 0) base = base.substr(prefix.size());
  base = base.substr(0, base.find('_'));
  return {base, base == "zoderavi" ? "rorivad" : base};
}

// What every plugin process of one CLI run cost, from the launcher's records.
struct Cost {
  double cpu_ms = 0;
  double peak_rss_mib = 0;
  int processes = 0;
  int calls = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> busy;
};

Cost ReadRecords(const std::string& path) {
  Cost cost;
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    if (word == "process") {
      long pid = 0, rss_kib = 0;
      double cpu = 0;
      int calls = 0;
      in >> pid >> cpu >> rss_kib >> calls;
      cost.cpu_ms += cpu;
      cost.peak_rss_mib = std::max(cost.peak_rss_mib, static_cast<double>(rss_kib) / 1024.0);
      cost.calls += std::max(calls, 0);
      ++cost.processes;
    } else if (word == "busy") {
      std::int64_t begin = 0, end = 0;
      in >> begin >> end;
      cost.busy.emplace_back(begin, end);
    }
  }
  return cost;
}

// The time covered by the spans, each counted once, within [from, to].
double CoveredMs(std::vector<std::pair<std::int64_t, std::int64_t>> spans, std::int64_t from, std::int64_t to) {
  std::sort(spans.begin(), spans.end());
  std::int64_t covered = 0;
  std::int64_t reached = from;
  for (auto [begin, end] : spans) {
    begin = std::max(begin, reached);
    end = std::min(end, to);
    if (end > begin) {
      covered += end - begin;
      reached = end;
    }
  }
  return static_cast<double>(covered) / 1e6;
}

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs `argv` with `env` added to this process's environment, its output into
// `log`; the exit status (128 + signal when killed), or -1 when it did not start.
int RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& log) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && env.count(entry.substr(0, eq)) == 0) entries.push_back(entry);
  }
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Tail(const std::string& path, std::size_t bytes = 2000) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// The stand-in on a free port, for one side's round.
class Standin {
 public:
  static std::unique_ptr<Standin> Start(const std::string& binary, std::string* error) {
    auto s = std::unique_ptr<Standin>(new Standin());
    s->process_ = testsupport::PluginProcess::Start(binary, {"-port=0"},
                                                    {{"ZODERAVI_TOKEN", kToken}, {"ZODERAVI_ORG_ID", kOrg}}, error);
    if (!s->process_) return nullptr;
    const std::string marker = "listening on http://127.0.0.1:";
    if (!s->process_->WaitForStderr(marker, std::chrono::seconds(10))) {
      *error = "the stand-in did not start: " + s->process_->Stderr();
      return nullptr;
    }
    const std::string err = s->process_->Stderr();
    s->port_ = std::atoi(err.c_str() + err.find(marker) + marker.size());
    return s;
  }
  std::string Addr() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  // A call to the service's API: the status and the JSON answer.
  std::pair<int, nlohmann::json> Call(const std::string& method, const std::string& path,
                                      const std::string& body = "") const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kToken}, {"X-Org-ID", kOrg}};
    auto res = method == "POST" ? client.Post(("/api/v1" + path).c_str(), headers, body, "application/json")
                                : client.Get(("/api/v1" + path).c_str(), headers);
    if (!res) return {0, nullptr};
    return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
  }

 private:
  Standin() = default;
  std::unique_ptr<testsupport::PluginProcess> process_;
  int port_ = 0;
};

class CliPlan final : public Scenario {
 public:
  std::string name() const override { return "cli_plan"; }
  std::string description() const override {
    return "a real CLI applies, plans (with refresh, no change) and destroys `resources` servers at each "
           "`parallelism`: wall time, the plugin processes' CPU and peak RSS, the share of the wall time in calls";
  }
  std::vector<MetricSpec> metrics() const override {
    std::vector<MetricSpec> out;
    for (int p : parallelism_) {
      for (const std::string& op : ops_) {
        const std::string at = op + "@p" + std::to_string(p);
        const bool plan = op == "plan";
        out.push_back({at + "_wall", "ms", 0});
        out.push_back({at + "_cpu", "ms", plan ? 1.0 / 10 : 0});
        out.push_back({at + "_peak_rss", "MiB", 0});
        if (time_calls_) {
          out.push_back({at + "_in_calls", "%", 0, plan ? 15.0 : 0});
          out.push_back({at + "_calls", "", 0});
        }
      }
    }
    return out;
  }

  std::string Prepare(const Side&, const Options& options) override {
    if (!cli_.empty()) return "";
    resources_ = std::max(1, std::stoi(options.Setting("resources", "1000")));
    parallelism_ = Numbers(options.Setting("parallelism", "10,50"));
    ops_ = Ops(options.Setting("ops", "apply,plan,destroy"));
    if (parallelism_.empty()) return "no parallelism in parallelism=";
    time_calls_ = options.Setting("calls", "1") == "1";
    cli_ = options.Setting("cli", OnPath("terraform"));
    standin_ = options.Setting("standin", ZODERAVI_STANDIN_BINARY);
    launcher_ = options.Setting("launcher", ZODERAVI_LAUNCHER_BINARY);
    for (const auto& [what, path] : {std::pair{"cli", cli_}, {"standin", standin_}, {"launcher", launcher_}}) {
      if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
        return std::string("no ") + what + " binary (set " + what + "=PATH): " + path;
      }
    }
    return "";
  }

  std::string Round(const Side& side, const Options&, Samples& out) override {
    char dir_template[] = "/tmp/zoderavi-cli-plan-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) return "cannot make a temporary folder";
    const std::string work = dir_template;
    struct Remove {
      std::string dir;
      ~Remove() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
    } const remove{work};
    std::string error = RoundIn(work, side, out);
    return error;
  }

 private:
  std::string RoundIn(const std::string& work, const Side& side, Samples& out) {
    std::string error;
    auto standin = Standin::Start(standin_, &error);
    if (!standin) return error;
    auto [status, key] = standin->Call("POST", "/ssh", R"({"name":"bench","type":"ed25519"})");
    if (status != 201 || !key.is_object() || !key.contains("id")) return "the stand-in made no SSH key";

    const ProviderName name = NameOf(side.binary);
    const std::string launch = work + "/launch";
    const std::string config = work + "/config";
    fs::create_directories(launch);
    fs::create_directories(config);
    fs::create_directories(work + "/home");
    fs::create_symlink(fs::absolute(launcher_), launch + "/terraform-provider-" + name.type);
    std::ofstream(work + "/cli.tfrc") << "provider_installation {\n  dev_overrides {\n"
                                      << "    \"registry.terraform.io/" << name.ns << "/" << name.type << "\" = \""
                                      << launch << "\"\n"
                                      << "    \"registry.opentofu.org/" << name.ns << "/" << name.type << "\" = \""
                                      << launch << "\"\n  }\n  direct {}\n}\n";
    std::ofstream(config + "/main.tf")
        << "terraform {\n  required_providers {\n    " << name.type << " = { source = \"registry.terraform.io/"
        << name.ns << "/" << name.type << "\" }\n  }\n}\n"
        << "provider \"" << name.type << "\" {}\n"
        << "resource \"" << name.type << "_server\" \"s\" {\n"
        << "  count              = " << resources_ << "\n"
        << "  hostname           = \"host-${count.index}\"\n"
        << "  private_ip_address = \"10.${floor(count.index / 65536)}.${floor(count.index / 256) % 256}."
           "${count.index % 256}\"\n"
        << "  role               = \"agent\"\n"
        << "  ssh_key_id         = \"" << key["id"].get<std::string>() << "\"\n"
        << "  ssh_user           = \"ubuntu\"\n}\n";

    std::map<std::string, std::string> env = {
        {"HOME", work + "/home"},
        {"TF_CLI_CONFIG_FILE", work + "/cli.tfrc"},
        {"TF_DATA_DIR", config + "/.terraform"},
        {"TF_IN_AUTOMATION", "1"},
        {"CHECKPOINT_DISABLE", "1"},
        {"TF_LOG", ""},
        {"ZODERAVI_ADDR", standin->Addr()},
        {"ZODERAVI_TOKEN", kToken},
        {"ZODERAVI_ORG_ID", kOrg},
        {"ZODERAVI_BENCH_PLUGIN", fs::absolute(side.binary).string()},
        {"ZODERAVI_BENCH_CALLS", time_calls_ ? "1" : "0"},
    };
    for (int p : parallelism_) {
      for (const std::string& op : ops_) {
        const std::string at = op + "@p" + std::to_string(p);
        const std::string record = work + "/" + at + ".record";
        const std::string log = work + "/" + at + ".log";
        env["ZODERAVI_BENCH_RECORD"] = record;
        std::vector<std::string> argv = {cli_,           "-chdir=" + config, op,
                                         "-input=false", "-no-color",        "-parallelism=" + std::to_string(p)};
        if (op == "plan") {
          argv.push_back("-detailed-exitcode");
        } else {
          argv.push_back("-auto-approve");
        }
        const std::int64_t began = MonotonicNs();
        const int exit = RunToEnd(argv, env, log);
        const std::int64_t ended = MonotonicNs();
        if (exit != 0) return at + ": the CLI exited with " + std::to_string(exit) + ":\n" + Tail(log);

        const auto [listed, servers] = standin->Call("GET", "/servers");
        const std::size_t want = op == "destroy" ? 0 : static_cast<std::size_t>(resources_);
        if (listed != 200 || !servers.is_array() || servers.size() != want) {
          return at + ": the stand-in holds " + (servers.is_array() ? std::to_string(servers.size()) : "no list of") +
                 " servers, not " + std::to_string(want);
        }
        const Cost cost = ReadRecords(record);
        if (cost.processes == 0) return at + ": the launcher recorded no plugin process";
        const double wall = static_cast<double>(ended - began) / 1e6;
        out[at + "_wall"] = wall;
        out[at + "_cpu"] = cost.cpu_ms;
        out[at + "_peak_rss"] = cost.peak_rss_mib;
        if (time_calls_) {
          out[at + "_in_calls"] = 100.0 * CoveredMs(cost.busy, began, ended) / wall;
          out[at + "_calls"] = cost.calls;
        }
      }
    }
    return "";
  }

  int resources_ = 0;
  std::vector<int> parallelism_;
  std::vector<std::string> ops_;
  bool time_calls_ = true;
  std::string cli_;
  std::string standin_;
  std::string launcher_;
};

const bool registered = RegisterScenario("cli_plan", [] { return std::make_unique<CliPlan>(); });

}  // namespace
}  // namespace bench
