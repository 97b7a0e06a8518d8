#include "internal/tfplugin/early_handshake.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "internal/tfplugin/handshake.h"
#include "internal/tfplugin/serve.h"
#include "internal/tfplugin/stop_signals.h"

namespace tfplugin::internal {
namespace {

// Set before any dynamic initialiser runs, so it must need none itself.
constinit std::atomic<AnnouncedServer*> early_announcement{nullptr};

}  // namespace

std::string AnnounceTlsServer(const Getenv& env, AnnouncedServer& out) {
  const char* client_cert = env("PLUGIN_CLIENT_CERT");
  if (client_cert == nullptr || !IsCertificatePem(client_cert)) {
    return "PLUGIN_CLIENT_CERT does not hold a PEM certificate";
  }
  ListenSettings settings;
  if (std::string err = ListenSettingsFromEnvironment(env, settings); !err.empty()) return err;
  if (std::string err = ChooseListenAddress(settings, out.listen); !err.empty()) return err;
  if (std::string err = GenerateCertificate(Curve::kP256, out.cert); !err.empty()) {
    return "cannot make the plugin's certificate: " + err;
  }
  std::string err;
  out.listen_fd = BindListenSocket(out.listen, err);
  if (out.listen_fd < 0) return "cannot listen on " + out.listen.address + ": " + err;
  PrintHandshake(HandshakeLine(out.listen.network, out.listen.address, Base64NoPadding(out.cert.cert_der)));
  return "";
}

std::unique_ptr<AnnouncedServer> TakeEarlyAnnouncement() {
  return std::unique_ptr<AnnouncedServer>(early_announcement.exchange(nullptr));
}

}  // namespace tfplugin::internal

namespace tfplugin {

void AnnounceEarly(int argc, char** argv, char** envp) {
  using namespace internal;  // NOLINT: this file's own namespace
  (void)argv;
  const Getenv env = [envp](const char* name) -> const char* {
    const std::size_t len = std::strlen(name);
    for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, name, len) == 0 && (*e)[len] == '=') return *e + len + 1;
    }
    return nullptr;
  };
  // Flags are for main to read; without TLS gRPC listens by itself.
  const char* client_cert = env("PLUGIN_CLIENT_CERT");
  if (argc > 1 || !MagicCookieMatches(env(kMagicCookieKey)) ||
      !NegotiateProtocol(env("PLUGIN_PROTOCOL_VERSIONS")).empty() || client_cert == nullptr || *client_cert == '\0') {
    return;
  }
  // As Serve sets them, before the host can see the plugin: a host that hangs
  // up must not end it with SIGPIPE, SIGTERM and SIGHUP end serving the
  // normal way (blocked here, in the only thread there is), Ctrl-C is the
  // host's to handle.
  ::signal(SIGPIPE, SIG_IGN);
  BlockStopSignals(false);
  ::signal(SIGINT, SIG_IGN);

  auto announced = std::make_unique<AnnouncedServer>();
  if (!AnnounceTlsServer(env, *announced).empty()) return;
  early_announcement.store(announced.release());
}

}  // namespace tfplugin
