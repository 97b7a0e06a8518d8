#pragma once

// Starts a plugin binary exactly as a Terraform-compatible host does and talks
// plugin protocol 6 to it over mutual TLS: the tests' stand-in for the host.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "internal/tfplugin/proto/grpc_controller.grpc.pb.h"
#include "internal/tfplugin/proto/tfplugin6.grpc.pb.h"
#include "internal/tfplugin/tls_certificate.h"
#include "internal/tfplugin/value.h"

namespace testsupport {

// A child process with its standard output and error captured.
class PluginProcess {
 public:
  // `env` is added to (and overrides) this process's environment, after the
  // host's own variables (TF_PLUGIN_MAGIC_COOKIE, PLUGIN_*) have been removed.
  // Null with `error` set when the process cannot be started.
  // `on_first_line`, when set, runs on the reader thread the moment the first
  // line of standard output is complete, before any reader is woken: a
  // benchmark samples the process there.
  static std::unique_ptr<PluginProcess> Start(const std::string& binary, const std::vector<std::string>& args,
                                              const std::vector<std::pair<std::string, std::string>>& env,
                                              std::string* error, std::function<void(pid_t)> on_first_line = nullptr);
  ~PluginProcess();  // kills the process if it still runs
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  pid_t pid() const { return pid_; }
  // When the process was spawned, and when its first line of standard output
  // was complete (the epoch until then).
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }
  std::chrono::steady_clock::time_point first_line_at();
  // The next line of standard output (without its newline), or nothing when
  // none arrived within `timeout` or the output ended.
  std::optional<std::string> ReadStdoutLine(std::chrono::milliseconds timeout);
  // Everything the process wrote so far.
  std::string Stdout();
  std::string Stderr();
  // Waits until standard error holds `text` at least `occurrences` times.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout, int occurrences = 1);
  // Waits until the process closed its standard output and error, so that
  // Stdout() and Stderr() hold everything it wrote.
  bool WaitOutputClosed(std::chrono::milliseconds timeout);
  // The exit status (or 128 + signal) once the process ended within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  void Signal(int sig);

 private:
  struct Stream {
    std::string data;
    size_t consumed = 0;  // for ReadStdoutLine
    bool closed = false;
  };
  PluginProcess() = default;
  void Pump(int fd, Stream& stream);

  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point first_line_at_;
  std::function<void(pid_t)> on_first_line_;
  std::optional<int> exit_status_;
  std::mutex mu_;
  std::condition_variable cv_;
  Stream out_;
  Stream err_;
  std::thread out_thread_;
  std::thread err_thread_;
};

struct Handshake {
  int core_version = 0;
  int protocol_version = 0;
  std::string network;  // "unix" or "tcp"
  std::string address;
  std::string protocol;     // "grpc"
  std::string cert_base64;  // empty without TLS
  std::string cert_der;
};
// Splits the handshake line; the empty text on success, else what is wrong.
std::string ParseHandshake(const std::string& line, Handshake& out);

struct DriverOptions {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // extra variables for the plugin
  std::string protocol_versions = "5,6";
  bool tls = true;  // send PLUGIN_CLIENT_CERT and connect over mutual TLS
  // The host certificate to present; null: a fresh P-521 one for this start.
  const tfplugin::internal::Certificate* client_certificate = nullptr;
  // See PluginProcess::Start.
  std::function<void(pid_t)> on_first_line;
  std::chrono::milliseconds start_timeout{30000};
};

class ProtocolDriver {
 public:
  // Starts the plugin, reads its handshake, checks its certificate and connects.
  // Null with `error` set (and the plugin's stderr in it) when any step fails.
  static std::unique_ptr<ProtocolDriver> Start(const std::string& binary, const DriverOptions& options,
                                               std::string* error);

  tfplugin6::Provider::Stub& provider() { return *provider_; }
  plugin::GRPCController::Stub& controller() { return *controller_; }
  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
  PluginProcess& process() { return *process_; }
  const Handshake& handshake() const { return handshake_; }
  const tfplugin::internal::Certificate& client_certificate() const { return client_cert_; }
  const std::string& server_cert_pem() const { return server_cert_pem_; }

  // A further channel to the plugin presenting `client` (null: no client certificate).
  std::shared_ptr<grpc::Channel> Connect(const tfplugin::internal::Certificate* client) const;
  // Controller Shutdown; true when the plugin answered.
  bool Shutdown();

 private:
  ProtocolDriver() = default;

  std::unique_ptr<PluginProcess> process_;
  Handshake handshake_;
  tfplugin::internal::Certificate client_cert_;
  std::string server_cert_pem_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tfplugin6::Provider::Stub> provider_;
  std::unique_ptr<plugin::GRPCController::Stub> controller_;
};

// A client context with a deadline, so that no test call waits unbounded.
std::unique_ptr<grpc::ClientContext> CallContextWithDeadline(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Values on the wire.
tfplugin6::DynamicValue ToDynamic(const tfplugin::Value& value);
// The value and an error text (empty on success).
std::pair<tfplugin::Value, std::string> FromDynamic(const tfplugin6::DynamicValue& dv, const tfplugin::Type& type);
// The object type a schema from GetProviderSchema describes; the error text is empty on success.
std::pair<tfplugin::Type, std::string> TypeOfSchema(const tfplugin6::Schema& schema);
// The object type of an identity schema from GetResourceIdentitySchemas.
std::pair<tfplugin::Type, std::string> TypeOfIdentitySchema(const tfplugin6::ResourceIdentitySchema& schema);

// Certificate helpers.
bool CertificateNamesLocalhost(const std::string& der);
std::string DerToPem(const std::string& der);

}  // namespace testsupport
