#include "internal/tfplugin/tls_front.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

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

using Clock = std::chrono::steady_clock;

}  // namespace

struct TlsFront::Context {
  SSL_CTX* ssl = nullptr;
  int wake_fd = -1;   // an eventfd: readable when the loop has something to do
  int epoll_fd = -1;  // the listening socket, the wake-up and every connection's two ends
  int listen_fd = -1;
  std::mutex mu;
  std::condition_variable changed;
  bool stop_accepting = false;  // asked for
  bool accepting = false;       // the loop's answer: false once it let go of the listening socket
  bool stop = false;
  std::atomic<int> open{0};  // connections, as the loop last counted them
  ~Context() {
    if (ssl != nullptr) SSL_CTX_free(ssl);
    if (wake_fd >= 0) ::close(wake_fd);
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (listen_fd >= 0) ::close(listen_fd);
  }
};

namespace {

// One host connection: the TLS handshake, then the relay between the TLS
// side (net) and gRPC's end of the socket pair (local). Touched by the loop's
// thread alone.
struct Connection {
  SSL* ssl = nullptr;
  int net_fd = -1;
  int local_fd = -1;  // -1 until the handshake passed
  Clock::time_point handshake_deadline;
  std::string to_local;  // decrypted, for gRPC
  std::string to_net;    // from gRPC, to encrypt
  int write_len = 0;     // a TLS write that must be retried with the same length
  bool net_open = true;
  bool local_open = true;
  bool write_wants_read = false;  // the TLS write waits for the socket to be readable
  bool read_wants_write = false;  // the TLS read waits for the socket to be writable
  bool net_write_blocked = false;
  bool local_write_blocked = false;
  std::uint32_t net_interest = 0;
  std::uint32_t local_interest = 0;

  ~Connection() {
    if (local_fd >= 0) ::close(local_fd);
    if (ssl != nullptr) SSL_free(ssl);
    if (net_fd >= 0) ::close(net_fd);
  }
};

// The epoll data of a connection's descriptor: its net descriptor, and which end.
std::uint64_t Tag(int net_fd, bool local) { return (static_cast<std::uint64_t>(net_fd) << 1) | (local ? 1 : 0); }
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
constexpr std::uint64_t kListenTag = ~std::uint64_t{0} - 1;

void Watch(int epoll_fd, int fd, std::uint64_t tag, std::uint32_t events, std::uint32_t& current) {
  if (events == current) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  ::epoll_ctl(epoll_fd, current == 0 && events != 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
  current = events;
}

// Tries the TLS handshake once more; true when it passed.
bool Accept(Connection& c, bool& failed) {
  const int r = SSL_accept(c.ssl);
  if (r == 1) return true;
  const int e = SSL_get_error(c.ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    c.read_wants_write = e == SSL_ERROR_WANT_WRITE;
    return false;
  }
  failed = true;
  return false;
}

// Moves what can move now. Every read and write is tried only when its
// descriptor said it is ready (or TLS holds bytes already read), so that a
// call costs no attempts that can only say "try again". False once the
// connection is over.
bool Relay(Connection& c, bool net_ready, bool local_ready, bool net_writable, bool local_writable) {
  char buf[kBufferBytes];
  // Host to gRPC.
  if (net_ready || (net_writable && c.read_wants_write) || SSL_has_pending(c.ssl) == 1) {
    c.read_wants_write = false;
    while (c.net_open && c.to_local.size() < kBufferBytes) {
      const int n = SSL_read(c.ssl, buf, sizeof buf);
      if (n > 0) {
        c.to_local.append(buf, static_cast<std::size_t>(n));
        if (SSL_has_pending(c.ssl) == 1) continue;
        break;
      }
      const int e = SSL_get_error(c.ssl, n);
      if (e == SSL_ERROR_WANT_WRITE) {
        c.read_wants_write = true;
      } else if (e != SSL_ERROR_WANT_READ) {
        c.net_open = false;  // close_notify, end of stream or a failure
      }
      break;
    }
  }
  if (local_writable) c.local_write_blocked = false;
  if (!c.to_local.empty() && !c.local_write_blocked) {
    const ssize_t n = ::send(c.local_fd, c.to_local.data(), c.to_local.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.to_local.erase(0, static_cast<std::size_t>(n));
      c.local_write_blocked = !c.to_local.empty();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      c.local_write_blocked = true;
    } else {
      return false;  // gRPC has let go of the connection
    }
  }
  if (!c.net_open && c.to_local.empty()) return false;  // the host has gone; closing tells gRPC

  // gRPC to the host.
  if (local_ready && c.local_open && c.to_net.size() < kBufferBytes) {
    const ssize_t n = ::recv(c.local_fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.to_net.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.local_open = false;
    }
  }
  if (net_writable || (net_ready && c.write_wants_read)) c.net_write_blocked = false;
  while (!c.to_net.empty() && !c.net_write_blocked) {
    const int len = c.write_len > 0 ? c.write_len : static_cast<int>(std::min<std::size_t>(c.to_net.size(), INT_MAX));
    const int n = SSL_write(c.ssl, c.to_net.data(), len);
    if (n > 0) {
      c.to_net.erase(0, static_cast<std::size_t>(n));
      c.write_len = 0;
      continue;
    }
    c.write_len = len;
    const int e = SSL_get_error(c.ssl, n);
    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return false;
    c.net_write_blocked = true;
    c.write_wants_read = e == SSL_ERROR_WANT_READ;
  }
  if (!c.local_open && c.to_net.empty()) {
    SSL_shutdown(c.ssl);  // gRPC closed the connection: say so to the host
    return false;
  }
  return true;
}

// What each end of a relaying connection waits for.
void WatchRelay(int epoll_fd, Connection& c) {
  std::uint32_t net = 0;
  if ((c.net_open && c.to_local.size() < kBufferBytes) || (c.net_write_blocked && c.write_wants_read)) net |= EPOLLIN;
  if ((c.net_write_blocked && !c.write_wants_read) || c.read_wants_write) net |= EPOLLOUT;
  std::uint32_t local = 0;
  if (c.local_open && c.to_net.size() < kBufferBytes) local |= EPOLLIN;
  if (c.local_write_blocked) local |= EPOLLOUT;
  // Never none at all: epoll then keeps reporting hang-ups, which end the connection.
  Watch(epoll_fd, c.net_fd, Tag(c.net_fd, false), net != 0 ? net : EPOLLRDHUP, c.net_interest);
  Watch(epoll_fd, c.local_fd, Tag(c.net_fd, true), local != 0 ? local : EPOLLRDHUP, c.local_interest);
}

}  // namespace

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

  // Whole records (and more) in one read of the socket, not header and body in two.
  SSL_CTX_set_read_ahead(ssl, 1);
  SSL_CTX_set_default_read_buffer_len(ssl, kBufferBytes);

  ctx->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ctx->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (ctx->wake_fd < 0 || ctx->epoll_fd < 0) {
    error = "cannot make an event descriptor";
    return nullptr;
  }
  return std::unique_ptr<TlsFront>(new TlsFront(std::move(ctx)));
}

TlsFront::TlsFront(std::unique_ptr<Context> ctx) : ctx_(std::move(ctx)) {}

TlsFront::~TlsFront() { Stop(); }

bool TlsFront::Start(int listen_fd, grpc::Server* server) {
  server_ = server;
  ctx_->listen_fd = listen_fd;
  ctx_->accepting = true;
  ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  std::uint32_t listen_interest = 0, wake_interest = 0;
  Watch(ctx_->epoll_fd, listen_fd, kListenTag, EPOLLIN, listen_interest);
  Watch(ctx_->epoll_fd, ctx_->wake_fd, kWakeTag, EPOLLIN, wake_interest);
  try {
    loop_ = std::thread([this] { Loop(); });
  } catch (...) {
    ctx_->accepting = false;
    return false;
  }
  return true;
}

void TlsFront::StopAccepting() {
  std::unique_lock<std::mutex> lock(ctx_->mu);
  ctx_->stop_accepting = true;
  Wake(ctx_->wake_fd);
  ctx_->changed.wait(lock, [this] { return !ctx_->accepting || !loop_.joinable(); });
}

void TlsFront::Stop() {
  StopAccepting();
  {
    std::lock_guard<std::mutex> lock(ctx_->mu);
    ctx_->stop = true;
  }
  Wake(ctx_->wake_fd);
  if (loop_.joinable()) loop_.join();
}

int TlsFront::open_connections() const { return ctx_->open.load(); }

void TlsFront::Loop() {
  std::map<int, std::unique_ptr<Connection>> connections;  // by net descriptor
  auto close_connection = [&](int net_fd) {
    auto it = connections.find(net_fd);
    if (it == connections.end()) return;
    ::epoll_ctl(ctx_->epoll_fd, EPOLL_CTL_DEL, it->second->net_fd, nullptr);
    if (it->second->local_fd >= 0) ::epoll_ctl(ctx_->epoll_fd, EPOLL_CTL_DEL, it->second->local_fd, nullptr);
    connections.erase(it);
    ERR_clear_error();  // a refused stranger leaves its reasons in this thread's queue
  };
  // A passed handshake: gRPC gets its end of a socket pair.
  auto hand_over = [&](Connection& c) {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return false;
    std::lock_guard<std::mutex> lock(ctx_->mu);
    if (ctx_->stop_accepting) {
      ::close(pair[0]);
      ::close(pair[1]);
      return false;
    }
    grpc::AddInsecureChannelFromFd(server_, pair[1]);  // gRPC owns that end now
    c.local_fd = pair[0];
    return true;
  };
  auto progress_handshake = [&](Connection& c) {
    bool failed = false;
    if (!Accept(c, failed)) {
      if (failed) return false;
      Watch(ctx_->epoll_fd, c.net_fd, Tag(c.net_fd, false), c.read_wants_write ? EPOLLOUT : EPOLLIN, c.net_interest);
      return true;
    }
    c.read_wants_write = false;
    if (!hand_over(c)) return false;
    // The host may have sent its first frames with the end of the handshake.
    if (!Relay(c, true, false, false, false)) return false;
    WatchRelay(ctx_->epoll_fd, c);
    return true;
  };

  epoll_event events[64];
  for (;;) {
    int timeout_ms = -1;
    const auto now = Clock::now();
    for (auto it = connections.begin(); it != connections.end();) {
      Connection& c = *it->second;
      ++it;
      if (c.local_fd >= 0) continue;
      if (c.handshake_deadline <= now) {
        close_connection(c.net_fd);
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.handshake_deadline - now).count();
      timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
    }
    const int n = ::epoll_wait(ctx_->epoll_fd, events, 64, timeout_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      const std::uint32_t ev = events[i].events;
      if (tag == kWakeTag) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(ctx_->wake_fd, &count, sizeof count);
        continue;
      }
      if (tag == kListenTag) {
        for (;;) {
          const int fd = ::accept4(ctx_->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;  // none left, or out of descriptors: the next event tries again
          if (static_cast<int>(connections.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
          }
          auto c = std::make_unique<Connection>();
          c->net_fd = fd;
          c->ssl = SSL_new(ctx_->ssl);
          c->handshake_deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
          if (c->ssl == nullptr || SSL_set_fd(c->ssl, fd) != 1) {
            ERR_clear_error();
            continue;  // closed with c
          }
          Connection& ref = *c;
          connections.emplace(fd, std::move(c));
          if (!progress_handshake(ref)) close_connection(fd);
        }
        continue;
      }
      const int net_fd = static_cast<int>(tag >> 1);
      const bool local = (tag & 1) != 0;
      auto it = connections.find(net_fd);
      if (it == connections.end()) continue;
      Connection& c = *it->second;
      bool alive = true;
      if (c.local_fd < 0) {
        alive = progress_handshake(c);
      } else {
        const bool readable = (ev & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0;
        const bool writable = (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0;
        alive = local ? Relay(c, false, readable, false, writable) : Relay(c, readable, false, writable, false);
        if (alive) WatchRelay(ctx_->epoll_fd, c);
      }
      if (!alive) close_connection(net_fd);
    }

    ctx_->open.store(static_cast<int>(connections.size()));
    std::unique_lock<std::mutex> lock(ctx_->mu);
    if (ctx_->stop_accepting && ctx_->accepting) {
      ::epoll_ctl(ctx_->epoll_fd, EPOLL_CTL_DEL, ctx_->listen_fd, nullptr);
      ::close(ctx_->listen_fd);
      ctx_->listen_fd = -1;
      // Handshakes under way will not be handed to gRPC any more.
      for (auto it = connections.begin(); it != connections.end();) {
        const int fd = it->first;
        const bool handshaking = it->second->local_fd < 0;
        ++it;
        if (handshaking) close_connection(fd);
      }
      ctx_->accepting = false;
      ctx_->changed.notify_all();
    }
    if (ctx_->stop) break;
  }
  // Ending: every connection closes, which tells the host and gRPC.
  std::lock_guard<std::mutex> lock(ctx_->mu);
  connections.clear();
  ctx_->open.store(0);
  ctx_->accepting = false;
  ctx_->changed.notify_all();
}

}  // namespace tfplugin::internal
