#include "internal/tfplugin/tls_front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>

#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tfplugin::internal {
namespace {

constexpr int kHandshakeTimeoutMs = 10000;
// Bytes held per direction before reading from that side pauses.
constexpr std::size_t kBufferBytes = 64 * 1024;
// Connections at once; the host opens one or two.
constexpr int kMaxConnections = 64;
constexpr char kGroups[] = "X25519:P-256:P-384:P-521";
// TLS 1.2 suites for our ECDSA key (TLS 1.3 keeps its defaults).
constexpr char kCiphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305";

int SelectH2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
             void*) {
  static const unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kH2, sizeof kH2, in, inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

void Wake(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// Waits for `events` on `fd` or for `wake`; false on timeout, wake or error.
bool WaitFor(int fd, short events, int wake, int timeout_ms) {
  pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(fds, 2, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && fds[1].revents == 0;
  }
}

}  // namespace

struct TlsFront::Context {
  SSL_CTX* ssl = nullptr;
  int conn_wake_fd = -1;  // readable once every connection must end
  std::condition_variable idle;
  int active = 0;  // connections being served, guarded by the front's mutex
  ~Context() {
    if (ssl != nullptr) SSL_CTX_free(ssl);
    if (conn_wake_fd >= 0) ::close(conn_wake_fd);
  }
};

std::unique_ptr<TlsFront> TlsFront::Create(const Certificate& own, const std::string& trusted_pem, std::string& error) {
  auto ctx = std::make_unique<Context>();
  ctx->ssl = SSL_CTX_new(TLS_server_method());
  if (ctx->ssl == nullptr) {
    error = OpenSslError("cannot make a TLS context");
    return nullptr;
  }
  SSL_CTX* ssl = ctx->ssl;
  SSL_CTX_set_min_proto_version(ssl, TLS1_2_VERSION);
  SSL_CTX_set_options(ssl, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_num_tickets(ssl, 0);
  SSL_CTX_set_session_cache_mode(ssl, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_cipher_list(ssl, kCiphers) != 1 || SSL_CTX_set1_groups_list(ssl, kGroups) != 1) {
    error = OpenSslError("cannot set the TLS parameters");
    return nullptr;
  }

  BIO* cert_bio = BIO_new_mem_buf(own.cert_pem.data(), static_cast<int>(own.cert_pem.size()));
  X509* cert = cert_bio != nullptr ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(own.key_pem.data(), static_cast<int>(own.key_pem.size()));
  EVP_PKEY* key = key_bio != nullptr ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(key_bio);
  const bool own_ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ssl, cert) == 1 &&
                      SSL_CTX_use_PrivateKey(ssl, key) == 1 && SSL_CTX_check_private_key(ssl) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!own_ok) {
    error = OpenSslError("cannot use the plugin's certificate");
    return nullptr;
  }

  // Only the certificates given are trusted, and their names are the ones
  // the handshake asks the client for.
  X509_STORE* store = SSL_CTX_get_cert_store(ssl);
  STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
  BIO* trusted_bio = BIO_new_mem_buf(trusted_pem.data(), static_cast<int>(trusted_pem.size()));
  int trusted = 0;
  while (X509* t = trusted_bio != nullptr ? PEM_read_bio_X509(trusted_bio, nullptr, nullptr, nullptr) : nullptr) {
    if (X509_STORE_add_cert(store, t) == 1) ++trusted;
    if (names != nullptr) sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(t)));
    X509_free(t);
  }
  BIO_free(trusted_bio);
  ERR_clear_error();  // the end of the PEM text reads as an error
  if (trusted == 0) {
    sk_X509_NAME_pop_free(names, X509_NAME_free);
    error = "no certificate to trust";
    return nullptr;
  }
  SSL_CTX_set_client_CA_list(ssl, names);  // takes the list
  SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_alpn_select_cb(ssl, SelectH2, nullptr);

  ctx->conn_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ctx->conn_wake_fd < 0) {
    error = "cannot make an event descriptor";
    return nullptr;
  }
  return std::unique_ptr<TlsFront>(new TlsFront(std::move(ctx)));
}

TlsFront::TlsFront(std::unique_ptr<Context> ctx) : ctx_(std::move(ctx)) {}

TlsFront::~TlsFront() {
  Stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void TlsFront::Start(int listen_fd, grpc::Server* server) {
  server_ = server;
  listen_fd_ = listen_fd;
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TlsFront::StopAccepting() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_.exchange(true)) return;
  }
  if (acceptor_.joinable()) {
    Wake(wake_fd_);
    acceptor_.join();
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void TlsFront::Stop() {
  StopAccepting();
  Wake(ctx_->conn_wake_fd);
  std::unique_lock<std::mutex> lock(mu_);
  ctx_->idle.wait(lock, [this] { return ctx_->active == 0; });
}

void TlsFront::AcceptLoop() {
  for (;;) {
    if (!WaitFor(listen_fd_, POLLIN, wake_fd_, -1)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, say: let the moment pass instead of spinning.
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) ::usleep(10000);
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || ctx_->active >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    ++ctx_->active;
    std::thread([this, fd] { Serve(fd); }).detach();
  }
}

namespace {

// Moves bytes between the TLS connection and gRPC's end of the socket pair
// until either side closes or `wake` becomes readable.
void Pump(SSL* ssl, int net_fd, int local_fd, int wake) {
  std::string to_local;  // decrypted, for gRPC
  std::string to_net;    // from gRPC, to encrypt
  int write_len = 0;     // a TLS write that must be retried with the same length
  bool net_open = true;
  bool local_open = true;
  char buf[16384];
  for (;;) {
    bool progress = false;
    short net_events = 0;
    short local_events = 0;

    if (net_open && to_local.size() < kBufferBytes) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n > 0) {
        to_local.append(buf, static_cast<std::size_t>(n));
        progress = true;
      } else {
        const int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ) {
          net_events |= POLLIN;
        } else if (e == SSL_ERROR_WANT_WRITE) {
          net_events |= POLLOUT;
        } else {
          net_open = false;  // close_notify, end of stream or a failure
          progress = true;
        }
      }
    }
    if (!to_local.empty()) {
      const ssize_t n = ::send(local_fd, to_local.data(), to_local.size(), MSG_NOSIGNAL);
      if (n > 0) {
        to_local.erase(0, static_cast<std::size_t>(n));
        progress = true;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        local_events |= POLLOUT;
      } else if (!(n < 0 && errno == EINTR)) {
        return;  // gRPC has let go of the connection
      }
    }
    if (!net_open && to_local.empty()) return;  // the host has gone; closing tells gRPC

    if (local_open && to_net.size() < kBufferBytes) {
      const ssize_t n = ::recv(local_fd, buf, sizeof buf, 0);
      if (n > 0) {
        to_net.append(buf, static_cast<std::size_t>(n));
        progress = true;
      } else if (n == 0) {
        local_open = false;
        progress = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        local_events |= POLLIN;
      } else if (errno != EINTR) {
        local_open = false;
        progress = true;
      }
    }
    if (!to_net.empty()) {
      const int len = write_len > 0 ? write_len : static_cast<int>(std::min<std::size_t>(to_net.size(), INT_MAX));
      const int n = SSL_write(ssl, to_net.data(), len);
      if (n > 0) {
        to_net.erase(0, static_cast<std::size_t>(n));
        write_len = 0;
        progress = true;
      } else {
        write_len = len;
        const int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_WRITE) {
          net_events |= POLLOUT;
        } else if (e == SSL_ERROR_WANT_READ) {
          net_events |= POLLIN;
        } else {
          return;
        }
      }
    }
    if (!local_open && to_net.empty()) {
      SSL_shutdown(ssl);  // gRPC closed the connection: say so to the host
      return;
    }
    if (progress) continue;

    pollfd fds[3] = {{net_events != 0 ? net_fd : -1, net_events, 0},
                     {local_events != 0 ? local_fd : -1, local_events, 0},
                     {wake, POLLIN, 0}};
    const int r = ::poll(fds, 3, -1);
    if (r < 0 && errno != EINTR) return;
    if (fds[2].revents != 0) return;
  }
}

}  // namespace

void TlsFront::Serve(int fd) {
  SSL* ssl = SSL_new(ctx_->ssl);
  bool ok = ssl != nullptr && SSL_set_fd(ssl, fd) == 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
  while (ok) {
    const int r = SSL_accept(ssl);
    if (r == 1) break;
    const int e = SSL_get_error(ssl, r);
    const short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ok = events != 0 && left.count() > 0 && WaitFor(fd, events, ctx_->conn_wake_fd, static_cast<int>(left.count()));
  }
  ERR_clear_error();  // a refused stranger leaves its reasons in this thread's queue

  int pair[2] = {-1, -1};
  if (ok) ok = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
  if (ok) {
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      ok = false;
      ::close(pair[1]);
    } else {
      grpc::AddInsecureChannelFromFd(server_, pair[1]);  // gRPC owns that end now
    }
  }
  if (ok) Pump(ssl, fd, pair[0], ctx_->conn_wake_fd);
  if (pair[0] >= 0) ::close(pair[0]);
  if (ssl != nullptr) SSL_free(ssl);
  ERR_clear_error();
  ::close(fd);

  std::lock_guard<std::mutex> lock(mu_);
  --ctx_->active;
  ctx_->idle.notify_all();
}

}  // namespace tfplugin::internal
