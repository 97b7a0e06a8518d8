#pragma once

// What the acceptance tables need around a real Terraform-compatible CLI: the
// stand-in service on loopback (with test faults), the CLI found and set up
// with dev_overrides for the built provider, and one working folder per
// configuration.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/protocol_driver.h"

namespace acceptance {

// The credentials the stand-in accepts and the provider sends (by environment).
struct Credentials {
  std::string token;
  std::string org_id = "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c";
  std::vector<std::pair<std::string, std::string>> Env() const;
};

class Standin {
 public:
  // Starts the stand-in on a free port with its fault rules in `dir`.
  static std::unique_ptr<Standin> Start(const std::string& binary, const std::string& dir, const Credentials& creds,
                                        std::string* error);

  std::string Addr() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  // The rules in force from the next request on (an empty array: none).
  void SetFaults(const nlohmann::json& rules) const;
  void ClearFaults() const { SetFaults(nlohmann::json::array()); }
  // A call to the service's API with the credentials: status and JSON answer.
  std::pair<int, nlohmann::json> Call(const std::string& method, const std::string& path,
                                      const nlohmann::json& body = nullptr) const;
  std::string Log() { return process_->Stderr(); }

 private:
  Standin() = default;
  std::unique_ptr<testsupport::PluginProcess> process_;
  std::string faults_file_;
  Credentials creds_;
  int port_ = 0;
};

struct CliRun {
  int exit = -1;       // -1: did not end in time
  std::string out;     // standard output
  std::string output;  // standard output and error
};

class Cli {
 public:
  // The CLI's binary by its name (as in cli_env.sh): ZODERAVI_<NAME> (upper
  // case, "-" and "." as "_"), else the repository's .tools/bin/<name> (not for
  // "terraform"), else the PATH for "terraform" and "tofu"; empty when it is
  // not installed.
  static std::string Find(const std::string& name, const std::string& repo_root);
  // The names of every CLI the acceptance tests run under.
  static std::vector<std::string> Names();

  // Writes a CLI configuration in `work` whose dev_overrides use `provider_dir`.
  Cli(std::string binary, const std::string& provider_dir, const std::string& work, const Credentials& creds);

  // Runs the CLI in `dir` (as -chdir) with the arguments.
  CliRun Run(const std::string& dir, const std::vector<std::string>& args) const;
  // `show -json` of the state or of a saved plan in `dir`; null when it fails.
  nlohmann::json ShowJson(const std::string& dir, const std::string& plan_file = "") const;

 private:
  std::string binary_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// A CLI's name as GoogleTest takes it for a parameter: "terraform-1.14" -> "terraform_1_14".
std::string TestNameOf(const ::testing::TestParamInfo<std::string>& cli);

// Reads a whole file; empty when it cannot.
std::string ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);

}  // namespace acceptance
