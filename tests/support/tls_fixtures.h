#pragma once

// TLS on loopback for transport tests: a small certificate authority, server
// certificates it issues, an HTTPS server that answers "ok", and a proxy that
// opens CONNECT tunnels.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace testsupport {

struct KeyAndCertificate {
  std::string key_pem;
  std::string cert_pem;
};

// A self-signed CA; `Issue` makes server certificates for the names
// (DNS:localhost, IP:127.0.0.1, ...) signed by it.
class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name);
  const KeyAndCertificate& root() const { return root_; }
  KeyAndCertificate Issue(const std::vector<std::string>& subject_alt_names) const;

 private:
  KeyAndCertificate root_;
};

// An HTTPS server on 127.0.0.1 that answers every GET with 200 and "ok".
class HttpsServer {
 public:
  explicit HttpsServer(const KeyAndCertificate& identity);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// An HTTP proxy on 127.0.0.1 that serves CONNECT only: it dials the host and
// port asked for and relays bytes both ways.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines of the CONNECT requests so far ("CONNECT localhost:443 HTTP/1.1").
  std::vector<std::string> Requests() const;

 private:
  void AcceptLoop();
  void Relay(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;  // touched by the acceptor thread until it is joined
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
};

}  // namespace testsupport
