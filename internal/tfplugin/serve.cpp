#include "internal/tfplugin/serve.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>

#include "internal/tfplugin/companion_services.h"
#include "internal/tfplugin/debug_mode.h"
#include "internal/tfplugin/grpc_provider_service.h"
#include "internal/tfplugin/handshake.h"
#include "internal/tfplugin/listener.h"
#include "internal/tfplugin/log.h"
#include "internal/tfplugin/tls_certificate.h"

namespace tfplugin {
namespace {

using internal::ListenAddress;

// How long operations in flight get to notice the stop before the server cancels them.
constexpr auto kShutdownGrace = std::chrono::milliseconds(300);

// Everything the gRPC server serves, alive for as long as it runs.
struct Services {
  explicit Services(const ProviderFactory& factory) : provider(factory), controller(shutdown), stdio(shutdown) {}
  internal::ShutdownSignal shutdown;
  internal::GrpcProviderService provider;
  internal::ControllerService controller;
  internal::StdioService stdio;
  internal::BrokerService broker;
};

std::unique_ptr<grpc::Server> StartServer(Services& services, const ListenAddress& listen,
                                          const std::shared_ptr<grpc::ServerCredentials>& creds) {
  grpc::EnableDefaultHealthCheckService(true);
  grpc::ServerBuilder builder;
  // Our free-port probe only holds when no other process may share the port.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.SetMaxReceiveMessageSize(256 * 1024 * 1024);
  builder.AddListeningPort(listen.grpc_target, creds);
  builder.RegisterService(&services.provider);
  builder.RegisterService(&services.controller);
  builder.RegisterService(&services.stdio);
  builder.RegisterService(&services.broker);
  // The socket is the plugin's alone: only its owner may connect.
  const mode_t old_mask = ::umask(0077);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ::umask(old_mask);
  if (!server) return nullptr;
  if (listen.network == "unix") ::chmod(listen.address.c_str(), 0600);
  if (auto* health = server->GetHealthCheckService()) health->SetServingStatus("plugin", true);
  return server;
}

void StopServer(Services& services, grpc::Server& server, const ListenAddress& listen) {
  services.shutdown.Notify();
  services.provider.StopOperations();
  server.Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server.Wait();
  if (listen.network == "unix") ::unlink(listen.address.c_str());
}

std::string Listen(ListenAddress& listen, bool unix_socket_allowed) {
  internal::ListenSettings settings;
  if (std::string err = internal::ListenSettingsFromEnvironment(settings); !err.empty()) return err;
  if (!unix_socket_allowed) settings.unix_socket_dir.clear();
  return internal::ChooseListenAddress(settings, listen);
}

std::string ServeDebug(const ProviderFactory& factory, const ServeOptions& options) {
  // Blocked before gRPC starts its threads, so that only our wait takes Ctrl-C.
  internal::BlockInterrupt();
  ListenAddress listen;
  if (std::string err = Listen(listen, true); !err.empty()) return err;
  Services services(factory);
  auto server = StartServer(services, listen, grpc::InsecureServerCredentials());
  if (!server) return "cannot listen on " + listen.address;
  std::string text = internal::ReattachInstructions(options.address, listen, static_cast<long>(::getpid()));
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  internal::WaitForInterrupt([&services] { return services.shutdown.Notified(); });
  StopServer(services, *server, listen);
  return "";
}

std::string ServeNormal(const ProviderFactory& factory) {
  if (!internal::MagicCookieMatches(std::getenv(internal::kMagicCookieKey))) {
    std::fputs(internal::kNotAPluginMessage, stderr);
    std::fflush(stderr);
    std::exit(1);
  }
  if (std::string err = internal::NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS")); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::fflush(stderr);
    std::exit(1);
  }

  std::shared_ptr<grpc::ServerCredentials> creds = grpc::InsecureServerCredentials();
  std::string cert_base64;
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  if (client_cert != nullptr && *client_cert != '\0') {
    if (!internal::IsCertificatePem(client_cert)) {
      return "PLUGIN_CLIENT_CERT does not hold a PEM certificate";
    }
    internal::Certificate cert;
    if (std::string err = internal::GenerateCertificate(internal::Curve::kP256, cert); !err.empty()) {
      return "cannot make the plugin's certificate: " + err;
    }
    grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    // Only the host's own certificate is trusted.
    ssl.pem_root_certs = client_cert;
    ssl.pem_key_cert_pairs.push_back({cert.key_pem, cert.cert_pem});
    creds = grpc::SslServerCredentials(ssl);
    cert_base64 = internal::Base64NoPadding(cert.cert_der);
  }

  ListenAddress listen;
  if (std::string err = Listen(listen, true); !err.empty()) return err;
  Services services(factory);
  auto server = StartServer(services, listen, creds);
  if (!server) return "cannot listen on " + listen.address;

  // The host stops the plugin through StopProvider and the controller, not Ctrl-C.
  ::signal(SIGINT, SIG_IGN);
  const std::string line = internal::HandshakeLine(listen.network, listen.address, cert_base64);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);

  while (!services.shutdown.WaitFor(std::chrono::hours(1))) {
  }
  StopServer(services, *server, listen);
  return "";
}

}  // namespace

std::string Serve(const ProviderFactory& factory, const ServeOptions& options) {
  log::InitFromEnvironment();
  log::Write(log::Level::kDebug, "sdk.framework", "Starting the provider server",
             {{"tf_provider_addr", std::string_view(options.address)}, {"debug", options.debug}});
  std::string error;
  try {
    error = options.debug ? ServeDebug(factory, options) : ServeNormal(factory);
  } catch (...) {
    error = "serving the plugin failed unexpectedly";
  }
  // The host shows the plugin's standard error when it fails to start.
  if (!error.empty()) std::fprintf(stderr, "[ERROR] %s\n", error.c_str());
  return error;
}

}  // namespace tfplugin
