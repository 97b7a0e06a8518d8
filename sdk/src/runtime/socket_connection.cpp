/*
 * Opens TCP connections, puts TLS on them when asked, and moves bytes over a non-blocking socket
 * within the limits kept by ExchangeWaits. Dial resolves a host and tries its addresses in turn;
 * StartTls, if used, must come before any data, since WriteAll and Read switch to TLS once ssl_ is
 * set. Each transfer tries the call first and polls only when it would block, in short slices, so
 * that a cancelled context is noticed. Bytes moved are reported as progress, which pushes the
 * stall limit back. A write can end early when the peer's answer arrives.
 */
#include "socket_connection.h"

#include "resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace zoderavi::internal {
namespace {

using Clock = Context::Clock;
using std::chrono::milliseconds;

// How long one wait for the socket may last before the context is looked at again.
constexpr milliseconds kPollSlice{20};
// One allowance for all the addresses of a Dial together, counted from the end of name resolution.
constexpr auto kConnectTimeout = std::chrono::seconds(30);

std::string ErrnoText(int err) { return std::strerror(err); }

// Reports the oldest error in the thread's OpenSSL queue and empties the rest. Code that wants to
// look at the queue itself has to do so before this call.
std::string OpenSslText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "handshake failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// ---- the trust store ----

// CA bundles where Linux distributions keep them, for a binary that runs on
// any of them (the compiled-in OpenSSL directory is the build machine's).
constexpr const char* kBundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7+
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/ssl/cert.pem",                                  // Alpine
};

// Tests readability, so a bundle that exists but may not be read is passed over too.
bool IsFile(const char* path) { return ::access(path, R_OK) == 0; }

// The client context shared by every TLS connection: TLS 1.2 or later, the
// peer verified against the trust store.
SSL_CTX* ClientContext() {
  // Built once, on the first TLS connection, and kept for the life of the process. The environment
  // variables below are therefore read once, and a failed creation stays null for later calls,
  // which StartTls reports.
  static SSL_CTX* const ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c == nullptr) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    // Makes a failed certificate check end the handshake. The host name that StartTls sets is part
    // of the same check.
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write_ex return after part of a long body, so WriteAll can report
    // progress as it goes. The other mode lets a retried write come from a different address,
    // provided the content is the same.
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // ALPN wants each name preceded by its length, here 8. The array has 10 bytes with the
    // literal's closing zero, so 9 are passed.
    static const unsigned char kAlpn[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(c, kAlpn, sizeof kAlpn - 1);
    // SSL_CERT_FILE and SSL_CERT_DIR, else OpenSSL's own default places.
    SSL_CTX_set_default_verify_paths(c);
    // The bundle list is a last resort: a variable set by the user, or a readable default file of
    // OpenSSL's own, keeps it out.
    if (std::getenv("SSL_CERT_FILE") == nullptr && std::getenv("SSL_CERT_DIR") == nullptr) {
      if (!IsFile(X509_get_default_cert_file())) {
        for (const char* bundle : kBundleFiles) {
          // A file that is there but does not load leaves the search going.
          if (IsFile(bundle) && SSL_CTX_load_verify_file(c, bundle) == 1) break;
        }
      }
    }
    // Failed loads leave entries in the queue, which would otherwise surface as the cause of some
    // later TLS error.
    ERR_clear_error();
    return c;
  }();
  return ctx;
}

// ---- a socket BIO that never raises SIGPIPE ----

int BioWrite(BIO* bio, const char* data, int size) {
  // A retry flag left from an earlier call would make a real failure look like a socket that is
  // merely not ready.
  BIO_clear_retry_flags(bio);
  const ssize_t n =
      ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  // The flag makes SSL_get_error answer WANT_WRITE, which sends the caller to poll. An interrupted
  // call takes the same path.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// The reading twin of BioWrite. A return of 0, the end of the stream, sets no retry flag, so
// OpenSSL does not take it for a wait.
int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

BIO_METHOD* NoSigpipeSocketMethod() {
  static BIO_METHOD* const method = [] {
    // Reads, writes and the fd controls of the plain socket BIO, with send()
    // and recv() that do not signal.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "zoderavi socket");
    const BIO_METHOD* base = BIO_s_socket();
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    // BIO_set_fd and BIO_get_fd are control calls; without this handler BioWrite and BioRead could
    // not find their descriptor.
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

// Text for error messages. IPv6 goes in brackets, so that its own colons stay apart from the
// port's. Any family other than AF_INET is read as IPv6.
std::string AddressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
  ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return std::string("[").append(text).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
}

// Connects one socket to one address; the socket, or -1 and the error.
std::pair<int, Error> ConnectTo(const sockaddr_storage& addr, Clock::time_point until, const ExchangeWaits& waits) {
  const std::string where = std::string("dial tcp ").append(AddressText(addr));
  // Non-blocking, so that connect returns at once and the waiting happens under the context;
  // close-on-exec keeps the descriptor out of programs the process starts.
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, Error::Transport(where + ": socket: " + ErrnoText(errno))};
  const socklen_t len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  // EINPROGRESS is the usual result here. It and an immediate success both go on to the wait
  // below.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return {-1, Error::Transport(where + ": connect: " + ErrnoText(err))};
  }
  // The socket turns writable when the attempt is over, whether it succeeded or not; SO_ERROR
  // below tells which.
  if (Error err = waits.Wait(fd, POLLOUT, until)) {
    ::close(fd);
    // A timeout or poll failure gets the address in front. A context or stall error passes
    // unchanged, because Dial decides by its kind whether to try another address.
    return {-1, err.kind() == Error::Kind::kTransport ? Error::Transport(where + ": " + err.message()) : err};
  }
  int so_error = 0;
  socklen_t so_len = sizeof so_error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &so_len);
  if (so_error != 0) {
    ::close(fd);
    return {-1, Error::Transport(where + ": connect: " + ErrnoText(so_error))};
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // The descriptor now belongs to the caller.
  return {fd, Error()};
}

// The buffer fits the larger of the two forms. A bracketed IPv6 literal does not count as an
// address.
bool IsIpAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// A limit of zero or less means none. Otherwise the moment moves along with the last progress.
std::optional<Clock::time_point> ExchangeWaits::StallAt() const {
  if (stall_limit_.count() <= 0) return std::nullopt;
  return last_progress_ + stall_limit_;
}

// The context comes first, so its error wins when the stall limit has passed as well.
Error ExchangeWaits::Check() const {
  if (Error err = ctx_.Err()) return err;
  if (auto at = StallAt(); at && Clock::now() >= *at) return Error::Stalled("stall limit");
  return Error();
}

// The limits are checked before each poll, so an expired one is reported even if the socket is
// ready. Passing `until` gives a transport error, whereas the context and the stall limit give
// their own.
Error ExchangeWaits::Wait(int fd, short events, std::optional<Clock::time_point> until, short* ready) const {
  for (;;) {
    if (Error err = Check()) return err;
    const auto now = Clock::now();
    if (until && now >= *until) return Error::Transport("i/o timeout");
    auto slice = kPollSlice;
    // Shortens the slice to the nearest limit. With 7.4 ms left the cast gives 7 and the added one
    // makes 8, so poll wakes after the limit instead of spinning just before it. With 35 ms left
    // the slice stays at 20, and a limit already past gives 1.
    auto clamp_to = [&](Clock::time_point end) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1);
      slice = std::clamp(left, milliseconds(1), slice);
    };
    if (auto deadline = ctx_.Deadline()) clamp_to(*deadline);
    if (until) clamp_to(*until);
    if (auto stall = StallAt()) clamp_to(*stall);
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
    // An interrupted poll and an elapsed slice both go round the loop and meet the checks again.
    if (n < 0 && errno != EINTR) return Error::Transport("poll: " + ErrnoText(errno));
    // An error or hang-up counts as ready: the next read or write reports it.
    if (n > 0) {
      // May hold POLLERR or POLLHUP, which poll reports without being asked.
      if (ready != nullptr) *ready = p.revents;
      return Error();
    }
  }
}

// The BIO was attached with BIO_NOCLOSE, so SSL_free leaves the descriptor open and it is closed
// once, here. No close_notify is sent.
Connection::~Connection() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

std::pair<std::unique_ptr<Connection>, Error> Connection::Dial(const std::string& host, int port,
                                                               const ExchangeWaits& waits, Resolver& resolver) {
  auto [addresses, err] = resolver.Resolve(host, port, waits);
  if (err) return {nullptr, err};
  const auto until = Clock::now() + kConnectTimeout;
  Error last;
  for (const auto& addr : addresses) {
    auto [fd, connect_err] = ConnectTo(addr, until, waits);
    if (fd >= 0) return {std::unique_ptr<Connection>(new Connection(fd)), Error()};
    // The context's end stops the whole dial; a refused address lets the next one try.
    if (connect_err.kind() != Error::Kind::kTransport) return {nullptr, connect_err};
    // When every address fails, the error of the last one tried is returned.
    last = connect_err;
  }
  return {nullptr, last};
}

// Runs the handshake on the connected socket. After a failure ssl_ stays set, and the destructor
// frees it.
Error Connection::StartTls(const std::string& server_name, const ExchangeWaits& waits) {
  SSL_CTX* ctx = ClientContext();
  if (ctx == nullptr) return Error::Transport("tls: " + OpenSslText());
  ssl_ = SSL_new(ctx);
  BIO* bio = ssl_ != nullptr ? BIO_new(NoSigpipeSocketMethod()) : nullptr;
  // Covers both failures, since no BIO is made when SSL_new returned null.
  if (bio == nullptr) return Error::Transport("tls: " + OpenSslText());
  BIO_set_fd(bio, fd_, BIO_NOCLOSE);
  // One BIO serves both directions; the SSL object owns it from here on.
  SSL_set_bio(ssl_, bio, bio);
  // An address is matched against the certificate's IP entries and is not sent as the server name,
  // which TLS reserves for host names. A host name is both sent, so the server can pick its
  // certificate, and checked.
  if (IsIpAddress(server_name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), server_name.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, server_name.c_str());
    SSL_set1_host(ssl_, server_name.c_str());
  }
  for (;;) {
    // SSL_get_error looks at the thread's error queue, so an old entry would turn a plain wait
    // into a failure.
    ERR_clear_error();
    const int rc = SSL_connect(ssl_);
    if (rc == 1) return Error();
    const int code = SSL_get_error(ssl_, rc);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
      if (Error err = waits.Wait(fd_, code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return err;
      waits.Progress();  // the handshake moved on
      continue;
    }
    // Looked at before the general error text, so that a refused certificate is reported with its
    // cause.
    const long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Error::Transport(std::string("tls: failed to verify certificate: ") +
                              X509_verify_cert_error_string(verify));
    }
    // With nothing in OpenSSL's queue, errno holds the reason, and zero there means the peer
    // closed.
    if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      return Error::Transport(errno != 0 ? "tls: " + ErrnoText(errno) : "tls: the connection closed in the handshake");
    }
    return Error::Transport("tls: " + OpenSslText());
  }
}

namespace {

// Just these two errors make WriteAll look for an answer sent before the peer closed.
bool PeerClosed(int err) { return err == EPIPE || err == ECONNRESET; }

}  // namespace

// Hands what has arrived to `incoming` until it has an answer or the socket runs dry. kClosed
// stands for an end of stream, a read error or a rejected answer; `error` is set for the last two
// only.
Connection::Heard Connection::TakeIncoming(const Incoming& incoming, const ExchangeWaits& waits, Error& error) {
  char buffer[16 * 1024];
  for (;;) {
    ReadOnce got = TryRead(buffer, sizeof buffer, waits);
    if (got.error) {
      error = got.error;
      return Heard::kClosed;
    }
    if (got.would_block) return Heard::kNothing;
    if (got.got == 0) return Heard::kClosed;
    auto [answered, bad] = incoming(std::string_view(buffer, got.got));
    if (bad) {
      error = bad;
      return Heard::kClosed;
    }
    if (answered) return Heard::kAnswer;
  }
}

// Success does not prove that everything was sent: it is also returned when the answer arrives
// first.
Error Connection::WriteAll(std::string_view data, const ExchangeWaits& waits, const Incoming& incoming) {
  // While the socket has no room, listen to the peer as well, until it has
  // closed its side.
  bool listening = static_cast<bool>(incoming);
  // The peer stopped reading: its answer may already be here.
  auto after_failure = [&](Error failure) {
    // Once the peer's side has been seen closed, no answer is left to read.
    if (!listening) return failure;
    Error ignored;
    return TakeIncoming(incoming, waits, ignored) == Heard::kAnswer ? Error() : failure;
  };
  // Waits for room; true when the answer came meanwhile, or the wait failed (`err`).
  auto wait_for_room = [&](short events, Error& err) {
    short ready = 0;
    if (listening && events == POLLOUT) events |= POLLIN;
    // True tells the caller to return `err`. After an answer that error is empty, so the same
    // return reports success.
    if ((err = waits.Wait(fd_, events, std::nullopt, &ready))) return true;
    if (!listening || (ready & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    switch (TakeIncoming(incoming, waits, err)) {
      case Heard::kAnswer:
        return true;
      case Heard::kClosed:
        // A closed or broken side is no answer: the write tells how it ends.
        listening = false;
        // Drops the read's error, as the next write produces the one to report.
        err = Error();
        return false;
      // Input was there but held nothing for the caller yet, such as part of a TLS record; the
      // write is tried again.
      case Heard::kNothing:
        break;
    }
    return false;
  };
  while (!data.empty()) {
    Error err;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      std::size_t written = 0;
      // After a wait OpenSSL expects the same bytes again. `data` shrinks only on success, so the
      // retry meets that.
      if (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1) {
        data.remove_prefix(written);
        waits.Progress();
        continue;
      }
      const int code = SSL_get_error(ssl_, 0);
      if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        if (wait_for_room(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, err)) return err;
        continue;
      }
      if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        const int sys = errno;
        const Error failure = Error::Transport("write: " + ErrnoText(sys));
        return PeerClosed(sys) ? after_failure(failure) : failure;
      }
      return Error::Transport("tls: " + OpenSslText());
    }
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      // send may take only part: of 100000 bytes with 65536 accepted, 34464 remain for the next
      // round.
      data.remove_prefix(static_cast<std::size_t>(n));
      waits.Progress();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      const int sys = errno;
      const Error failure = Error::Transport("write: " + ErrnoText(sys));
      return PeerClosed(sys) ? after_failure(failure) : failure;
    }
    if (wait_for_room(POLLOUT, err)) return err;
  }
  return Error();
}

// One attempt that never waits. The result is bytes, a block with the event to wait for, an error,
// or zero bytes without an error for the end of the stream.
Connection::ReadOnce Connection::TryRead(char* buffer, std::size_t size, const ExchangeWaits& waits) {
  ReadOnce out;
  for (;;) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      if (SSL_read_ex(ssl_, buffer, size, &out.got) == 1) {
        waits.Progress();
        return out;
      }
      out.got = 0;
      const int code = SSL_get_error(ssl_, 0);
      // TLS may have to write before it can read on, so the event to wait for can be POLLOUT.
      if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        out.would_block = true;
        out.wait_for = code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        return out;
      }
      if (code == SSL_ERROR_ZERO_RETURN) return out;
      // Many servers close without TLS's close_notify: the framing of the
      // answer tells whether anything was cut off.
      if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // A reset counts as the end of the stream under TLS, while on a plain socket it is an
        // error below.
        if (errno != 0 && errno != ECONNRESET && errno != EPIPE)
          out.error = Error::Transport("read: " + ErrnoText(errno));
        return out;
      }
      const unsigned long reason = ERR_peek_error();
      if (ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // Not treated as a failure, so its entry must not stay in the queue.
        ERR_clear_error();
        return out;
      }
      out.error = Error::Transport("tls: " + OpenSslText());
      return out;
    }
    const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n > 0) waits.Progress();
    if (n >= 0) {
      out.got = static_cast<std::size_t>(n);
      return out;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      out.would_block = true;
      out.wait_for = POLLIN;
      return out;
    }
    out.error = Error::Transport("read: " + ErrnoText(errno));
    return out;
  }
}

// Repeats TryRead until it has an outcome. `size` must not be zero: a plain socket would then
// return zero bytes, which reads as the end of the stream.
std::pair<std::size_t, Error> Connection::Read(char* buffer, std::size_t size, const ExchangeWaits& waits) {
  for (;;) {
    ReadOnce got = TryRead(buffer, size, waits);
    if (!got.would_block) return {got.got, got.error};
    if (Error err = waits.Wait(fd_, got.wait_for)) return {0, err};
  }
}

// Meant for a connection between exchanges, when no bytes are expected. It does not wait, as poll
// gets a zero timeout and the socket is non-blocking.
bool Connection::StillUsable() {
  pollfd p{fd_, POLLIN, 0};
  const int n = ::poll(&p, 1, 0);
  if (n == 0) return true;  // nothing arrived: the peer still holds it open
  if (n < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  if (ssl_ == nullptr) return false;  // an EOF or bytes nobody asked for
  // TLS may have sent records of its own (session tickets): read them and
  // see whether application data or the end of the stream follows.
  char byte;
  std::size_t got = 0;
  ERR_clear_error();
  // Peeking handles TLS's own records on the way and leaves application data in place. Such data,
  // with no request open, rules out reuse.
  if (SSL_peek_ex(ssl_, &byte, 1, &got) == 1) return false;
  const int code = SSL_get_error(ssl_, 0);
  ERR_clear_error();
  // WANT_READ means those records were all that came; a close_notify or an error gives another
  // code and so false.
  return code == SSL_ERROR_WANT_READ;
}

}  // namespace zoderavi::internal
