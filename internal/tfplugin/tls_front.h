// Mutual TLS in front of the gRPC server. gRPC's own TLS offers only the
// P-256 group, and under TLS 1.2 the library then refuses a client
// certificate on any other curve ("wrong curve"), while the host's own
// certificate is P-521. So the plugin ends TLS itself, with a context it
// controls, and hands each connection to gRPC in plaintext over a socket
// pair that only this process holds.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "internal/tfplugin/tls_certificate.h"

namespace grpc {
class Server;
}

namespace tfplugin::internal {

class TlsFront {
 public:
  // A context that presents `own`, speaks TLS 1.2 or later with ALPN "h2",
  // offers the groups X25519, P-256, P-384 and P-521, and requires a client
  // certificate that verifies against `trusted_pem` and nothing else. Null
  // with `error` set when the context cannot be made.
  static std::unique_ptr<TlsFront> Create(const Certificate& own, const std::string& trusted_pem, std::string& error);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Takes `listen_fd` (bound and listening) and accepts on it: each
  // connection whose handshake passes becomes a plaintext channel of `server`.
  // One thread, made here, accepts, does the handshakes and relays the bytes
  // of every connection; false when it cannot be started.
  bool Start(int listen_fd, grpc::Server* server);
  // Stops accepting and closes the listening socket; once it returns, no
  // channel is added to the server any more.
  void StopAccepting();
  // StopAccepting, then ends every connection and joins the thread.
  void Stop();
  // Connections open now (handshakes under way included).
  int open_connections() const;

 private:
  struct Context;
  explicit TlsFront(std::unique_ptr<Context> ctx);
  void Loop();

  std::unique_ptr<Context> ctx_;
  grpc::Server* server_ = nullptr;
  std::thread loop_;
};
}  // namespace tfplugin::internal
