// Mutual TLS in front of the gRPC server. gRPC's own TLS offers only the
// P-256 group, and under TLS 1.2 the library then refuses a client
// certificate on any other curve ("wrong curve"), while the host's own
// certificate is P-521. So the plugin ends TLS itself, with a context it
// controls, and hands each connection to gRPC in plaintext over a socket
// pair that only this process holds.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  void Start(int listen_fd, grpc::Server* server);
  // Stops accepting and closes the listening socket.
  void StopAccepting();
  // StopAccepting, then ends every connection and waits for its thread.
  void Stop();

 private:
  struct Context;
  explicit TlsFront(std::unique_ptr<Context> ctx);
  void AcceptLoop();
  void Serve(int fd);

  std::unique_ptr<Context> ctx_;
  grpc::Server* server_ = nullptr;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd: readable once stopping
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> connections_;
};

}  // namespace tfplugin::internal
