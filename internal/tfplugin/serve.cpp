#include "internal/tfplugin/serve.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <absl/synchronization/mutex.h>
#include <grpc/grpc.h>
#include <grpcpp/grpcpp.h>

#include "internal/tfplugin/companion_services.h"
#include "internal/tfplugin/crypto_init.h"
#include "internal/tfplugin/debug_mode.h"
#include "internal/tfplugin/early_handshake.h"
#include "internal/tfplugin/fixed_calls.h"
#include "internal/tfplugin/grpc_provider_service.h"
#include "internal/tfplugin/handshake.h"
#include "internal/tfplugin/host_watch.h"
#include "internal/tfplugin/listener.h"
#include "internal/tfplugin/log.h"
#include "internal/tfplugin/stop_signals.h"
#include "internal/tfplugin/tls_certificate.h"
#include "internal/tfplugin/tls_front.h"

namespace tfplugin {
namespace {

using internal::ListenAddress;

// How long operations in flight get to notice the stop before the server cancels them.
constexpr auto kShutdownGrace = std::chrono::milliseconds(300);
// Threads that serve calls and are kept when idle. gRPC's synchronous server
// keeps a thread polling for the next call; the thread that takes a call
// serves it, and a new one is made only when no other is left polling. By
// default it keeps two and ends the rest as soon as their call is served, so
// that a host running ten calls at a time made and ended a thread for almost
// every call. Kept, the pool grows to the most calls in flight at once (the
// host's parallelism and its own few) and is made once.
constexpr int kKeptCallThreads = 256;

// Removes the unix socket file when serving ends, however it ends (a shutdown
// by the host, a stop signal, an error or an exception on the way out).
class SocketFile {
 public:
  explicit SocketFile(const ListenAddress& listen) : path_(listen.network == "unix" ? listen.address : "") {}
  ~SocketFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;

 private:
  std::string path_;
};

// Everything the gRPC server serves, alive for as long as it runs.
struct Services {
  explicit Services(const ProviderFactory& factory)
      : provider(factory), fixed(provider), controller(shutdown), stdio(shutdown) {}
  internal::ShutdownSignal shutdown;
  internal::GrpcProviderService provider;
  internal::FixedCalls fixed;
  internal::ControllerService controller;
  internal::StdioService stdio;
  internal::BrokerService broker;
  internal::HealthService health;
};

// With `listen` null the server has no port of its own: the TLS front hands
// it each connection.
std::unique_ptr<grpc::Server> StartServer(Services& services, const ListenAddress* listen,
                                          const std::shared_ptr<grpc::ServerCredentials>& creds) {
  grpc::ServerBuilder builder;
  // Our free-port probe only holds when no other process may share the port.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.SetMaxReceiveMessageSize(256 * 1024 * 1024);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::NUM_CQS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, 1);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, kKeptCallThreads);
  if (listen != nullptr) builder.AddListeningPort(listen->grpc_target, creds);
  builder.RegisterService(&services.provider);
  builder.RegisterService(&services.controller);
  builder.RegisterService(&services.stdio);
  builder.RegisterService(&services.broker);
  builder.RegisterService(&services.health);
  services.fixed.AddTo(builder);
  // The socket is the plugin's alone: only its owner may connect.
  const mode_t old_mask = ::umask(0077);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ::umask(old_mask);
  if (!server) return nullptr;
  if (listen != nullptr && listen->network == "unix") ::chmod(listen->address.c_str(), 0600);
  services.fixed.Start();
  return server;
}

void StopServer(Services& services, grpc::Server& server) {
  services.shutdown.Notify();
  services.provider.StopOperations();
  server.Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server.Wait();
  services.fixed.Stop();
}

std::string Listen(ListenAddress& listen) {
  internal::ListenSettings settings;
  if (std::string err = internal::ListenSettingsFromEnvironment(internal::ProcessGetenv, settings); !err.empty()) {
    return err;
  }
  return internal::ChooseListenAddress(settings, listen);
}

std::string ServeDebug(const ProviderFactory& factory, const ServeOptions& options) {
  ListenAddress listen;
  if (std::string err = Listen(listen); !err.empty()) return err;
  const SocketFile socket_file(listen);
  Services services(factory);
  auto server = StartServer(services, &listen, grpc::InsecureServerCredentials());
  if (!server) return "cannot listen on " + listen.address;
  std::string text = internal::ReattachInstructions(options.address, listen, static_cast<long>(::getpid()));
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  internal::WaitForStop(true, [&services] { return services.shutdown.Notified(); });
  StopServer(services, *server);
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

  // The host stops the plugin through StopProvider and the controller, not Ctrl-C.
  ::signal(SIGINT, SIG_IGN);
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  const bool tls = client_cert != nullptr && *client_cert != '\0';

  // Serving ends as after the host's Shutdown once the host has gone without
  // one: the operations in flight are cancelled and the socket removed.
  const internal::HostWatch host;
  if (!tls) {
    ListenAddress listen;
    if (std::string err = Listen(listen); !err.empty()) return err;
    const SocketFile socket_file(listen);
    Services services(factory);
    auto server = StartServer(services, &listen, grpc::InsecureServerCredentials());
    if (!server) return "cannot listen on " + listen.address;
    internal::PrintHandshake(internal::HandshakeLine(listen.network, listen.address, ""));
    internal::WaitForStop(false, [&] { return services.shutdown.Notified() || host.Gone(); });
    StopServer(services, *server);
    return "";
  }

  // The handshake line needs only the certificate and a socket that listens:
  // the host's connection waits in the socket's backlog while TLS and gRPC
  // start, which the host's own start after the handshake overlaps. The
  // program may have printed it already, before its static initialisers.
  std::unique_ptr<internal::AnnouncedServer> announced = internal::TakeEarlyAnnouncement();
  if (!announced) {
    announced = std::make_unique<internal::AnnouncedServer>();
    if (std::string err = internal::AnnounceTlsServer(internal::ProcessGetenv, *announced); !err.empty()) return err;
  }
  const SocketFile socket_file(announced->listen);
  const int fd = announced->listen_fd;
  const internal::Certificate& cert = announced->cert;

  // Only the host's own certificate is trusted.
  std::string err;
  std::unique_ptr<internal::TlsFront> front = internal::TlsFront::Create(cert, client_cert, err);
  if (!front) {
    ::close(fd);
    return "cannot set up TLS: " + err;
  }
  Services services(factory);
  std::unique_ptr<grpc::Server> server = StartServer(services, nullptr, nullptr);
  if (!server) {
    ::close(fd);
    return "cannot start the gRPC server";
  }
  if (!front->Start(fd, server.get())) {
    StopServer(services, *server);
    return "cannot start the TLS front";
  }
  // However serving ends, the front lets go of the server before the server goes.
  struct FrontStop {
    internal::TlsFront* front;
    ~FrontStop() { front->Stop(); }
  } const front_stop{front.get()};

  // The host's connections close with it; one it handed on would still be served.
  internal::WaitForStop(
      false, [&] { return services.shutdown.Notified() || (host.Gone() && front->open_connections() == 0); });
  front->StopAccepting();
  StopServer(services, *server);
  front->Stop();
  return "";
}

}  // namespace

std::string Serve(const ProviderFactory& factory, const ServeOptions& options) {
  // A peer may hang up at any moment: the host halfway through the TLS
  // handshake or after its last call, the service during an exchange. The
  // TLS layer then writes to a closed socket; that write must fail, not end
  // the plugin with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Blocked in this thread before any other starts (gRPC's, from grpc_init
  // on), so that only the serving thread's wait takes SIGTERM and SIGHUP, and
  // Ctrl-C in debug mode: a signal ends serving as the host's shutdown does.
  internal::BlockStopSignals(options.debug);
#ifdef NDEBUG
  // The system's abseil is built with its debug checks, and gRPC locks its
  // mutexes through it: every lock then records the order of the locks held
  // for deadlock detection (a few per cent of a call's CPU). A release build
  // leaves that to the debug builds.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
#endif
  // gRPC's global shutdown, run when its last user (the server) goes, joins
  // its executor threads, and one of them may sit in a poll for ten seconds
  // first: the host, which gives a plugin two seconds to exit after its
  // shutdown call, would kill the plugin. The process ends right after
  // serving, so the library stays initialised to the end.
  grpc_init();
  internal::InitCrypto();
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
