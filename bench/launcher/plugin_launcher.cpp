// plugin-launcher: stands where the host expects a plugin binary (a CLI's
// dev_overrides folder points at it) and starts the real one, so that a
// benchmark learns what every plugin process of a CLI run cost:
//
//   ZODERAVI_BENCH_PLUGIN   the real plugin binary (required)
//   ZODERAVI_BENCH_RECORD   a file that gets one record per plugin process
//   ZODERAVI_BENCH_CALLS    "1": also time the host's calls (see below)
//
// The record (appended in one write when the plugin has exited) holds the
// process's CPU time and peak resident set from wait4(2), and with
// ZODERAVI_BENCH_CALLS the moments (CLOCK_MONOTONIC) during which at least one
// call of the host was in flight:
//
//   process PID CPU_MS MAXRSS_KIB CALLS
//   busy START_NS END_NS
//
// Timing the calls needs their beginnings and ends, which only the HTTP/2
// frames inside TLS show: the launcher then ends the host's TLS itself (with
// a certificate of its own in the handshake line it prints), relays each
// connection to the plugin over TLS (presenting another certificate of its
// own, which it puts in PLUGIN_CLIENT_CERT), and reads the frame headers as
// they pass. A call runs from the host's HEADERS on a new stream to the
// plugin's END_STREAM (or either side's RST_STREAM) on it. The streams the
// host keeps open for the whole life of the plugin (standard output, the
// broker) are the ones still open across the host's last call (the
// controller's Shutdown), and do not count.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

std::int64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "plugin-launcher: %s\n", what.c_str());
  std::exit(1);
}

std::string TakeEnv(const char* name) {
  const char* v = std::getenv(name);
  std::string out = v != nullptr ? v : "";
  ::unsetenv(name);
  return out;
}

// ---- the launcher's certificate: the shape of the host's ----

struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pem;
  std::string der;
};

Identity MakeIdentity() {
  Identity id;
  id.key = EVP_EC_gen("P-521");
  id.cert = X509_new();
  if (id.key == nullptr || id.cert == nullptr) Die("cannot make a key");
  X509_set_version(id.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(id.cert), static_cast<long>(NowNs() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(id.cert), -30);
  X509_gmtime_adj(X509_getm_notAfter(id.cert), 24 * 3600);
  X509_set_pubkey(id.cert, id.key);
  X509_NAME* name = X509_get_subject_name(id.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(id.cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, id.cert, id.cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
           {NID_basic_constraints, "critical,CA:TRUE"},
           {NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign"},
           {NID_ext_key_usage, "clientAuth,serverAuth"},
           {NID_subject_alt_name, "DNS:localhost"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) Die("cannot make a certificate extension");
    X509_add_ext(id.cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(id.cert, id.key, EVP_sha512()) == 0) Die("cannot sign the certificate");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, id.cert);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  id.pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(id.cert, &der);
  id.der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(der_len));
  OPENSSL_free(der);
  return id;
}

std::string Base64NoPadding(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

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

SSL_CTX* Context(const Identity& id, bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, id.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, id.key) != 1) {
    Die("cannot make a TLS context");
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (server) {
    SSL_CTX_set_alpn_select_cb(ctx, SelectH2, nullptr);
  } else {
    static const unsigned char kAlpn[] = {2, 'h', '2'};
    SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
  }
  return ctx;
}

// ---- the calls: HTTP/2 frame headers in both directions ----

class Calls {
 public:
  void Begin(std::uint64_t connection, std::uint32_t stream, std::int64_t at) {
    std::lock_guard lock(mu_);
    auto& s = streams_[{connection, stream}];
    if (s.begin == 0) s.begin = at;
  }
  void End(std::uint64_t connection, std::uint32_t stream, std::int64_t at) {
    std::lock_guard lock(mu_);
    auto it = streams_.find({connection, stream});
    if (it != streams_.end() && it->second.end == 0) it->second.end = at;
  }
  // The merged moments with a call in flight, and the number of calls.
  std::vector<std::pair<std::int64_t, std::int64_t>> Busy(int& calls) {
    std::lock_guard lock(mu_);
    std::map<std::uint64_t, Stream> last_of_connection;  // the host's last call on each
    for (const auto& [key, s] : streams_) {
      Stream& last = last_of_connection[key.first];
      if (s.begin > last.begin) last = s;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto& [key, s] : streams_) {
      const Stream& last = last_of_connection[key.first];
      const bool spans_last = last.end != 0 && s.begin < last.begin && s.end >= last.end;
      if (s.end == 0 || spans_last) continue;
      spans.emplace_back(s.begin, s.end);
    }
    calls = static_cast<int>(spans.size());
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& span : spans) {
      if (!merged.empty() && span.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, span.second);
      } else {
        merged.push_back(span);
      }
    }
    return merged;
  }

 private:
  struct Stream {
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };
  std::mutex mu_;
  std::map<std::pair<std::uint64_t, std::uint32_t>, Stream> streams_;
};

// Follows the frames of one direction of one connection.
class FrameReader {
 public:
  FrameReader(Calls& calls, bool from_host, std::uint64_t connection)
      : calls_(calls), from_host_(from_host), skip_(from_host ? 24 : 0), connection_(connection) {}

  void Feed(const char* data, std::size_t size) {
    const std::int64_t now = NowNs();
    while (size > 0) {
      if (skip_ > 0) {  // the client preface, or a frame's payload
        const std::size_t n = std::min<std::size_t>(skip_, size);
        skip_ -= n;
        data += n;
        size -= n;
        continue;
      }
      const std::size_t n = std::min(size, sizeof head_ - have_);
      std::memcpy(head_ + have_, data, n);
      have_ += n;
      data += n;
      size -= n;
      if (have_ < sizeof head_) break;
      have_ = 0;
      const std::size_t length = (std::size_t{head_[0]} << 16) | (std::size_t{head_[1]} << 8) | head_[2];
      const unsigned type = head_[3];
      const unsigned flags = head_[4];
      const std::uint32_t stream = ((std::uint32_t{head_[5]} & 0x7f) << 24) | (std::uint32_t{head_[6]} << 16) |
                                   (std::uint32_t{head_[7]} << 8) | head_[8];
      skip_ = length;
      Frame(type, flags, stream, now);
    }
  }

 private:
  static constexpr unsigned kData = 0x0, kHeaders = 0x1, kRstStream = 0x3, kEndStream = 0x1;

  void Frame(unsigned type, unsigned flags, std::uint32_t stream, std::int64_t now) {
    if (stream == 0) return;
    if (type == kRstStream) {
      calls_.End(connection_, stream, now);
    } else if (from_host_ && type == kHeaders) {
      calls_.Begin(connection_, stream, now);
    } else if (!from_host_ && (type == kHeaders || type == kData) && (flags & kEndStream) != 0) {
      calls_.End(connection_, stream, now);
    }
  }

  Calls& calls_;
  const bool from_host_;
  std::size_t skip_;
  const std::uint64_t connection_;
  unsigned char head_[9] = {};
  std::size_t have_ = 0;
};

// ---- the relay of one connection ----

struct End {
  SSL* ssl = nullptr;
  int fd = -1;
  std::string out;    // bytes waiting to be written to this end
  int retry_len = 0;  // a TLS write to repeat with the same length
  bool open = true;
  short want = 0;  // what the last TLS call waits for
};

bool Handshake(SSL* ssl, int fd, bool server) {
  for (;;) {
    const int r = server ? SSL_accept(ssl) : SSL_connect(ssl);
    if (r == 1) return true;
    const int e = SSL_get_error(ssl, r);
    pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
    if (::poll(&p, 1, 10000) <= 0) return false;
  }
}

// Moves bytes from `from` to `to`; false once nothing more can move that way.
bool Move(End& from, End& to, FrameReader& frames, bool& progress) {
  char buf[16384];
  while (from.open && to.out.size() < (1u << 20)) {
    const int n = SSL_read(from.ssl, buf, sizeof buf);
    if (n > 0) {
      frames.Feed(buf, static_cast<std::size_t>(n));
      to.out.append(buf, static_cast<std::size_t>(n));
      progress = true;
      continue;
    }
    const int e = SSL_get_error(from.ssl, n);
    if (e == SSL_ERROR_WANT_READ) {
      from.want |= POLLIN;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      from.want |= POLLOUT;
    } else {
      from.open = false;
      progress = true;
    }
    break;
  }
  while (!to.out.empty()) {
    const int len = to.retry_len > 0 ? to.retry_len : static_cast<int>(std::min<std::size_t>(to.out.size(), 1 << 20));
    const int n = SSL_write(to.ssl, to.out.data(), len);
    if (n > 0) {
      to.out.erase(0, static_cast<std::size_t>(n));
      to.retry_len = 0;
      progress = true;
      continue;
    }
    to.retry_len = len;
    const int e = SSL_get_error(to.ssl, n);
    if (e == SSL_ERROR_WANT_WRITE) {
      to.want |= POLLOUT;
    } else if (e == SSL_ERROR_WANT_READ) {
      to.want |= POLLIN;
    } else {
      return false;
    }
    break;
  }
  return from.open || !to.out.empty();
}

int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

struct Relay {
  SSL_CTX* host_ctx = nullptr;    // towards the host: the launcher is the server
  SSL_CTX* plugin_ctx = nullptr;  // towards the plugin: the launcher is the client
  std::string plugin_path;        // the plugin's unix socket
  std::string plugin_der;         // the certificate in the plugin's handshake line
  Calls calls;
  std::atomic<std::uint64_t> connections{0};

  void Serve(int host_fd) {
    const std::uint64_t connection = ++connections;
    End host;
    host.ssl = SSL_new(host_ctx);
    host.fd = host_fd;
    End plugin;
    plugin.ssl = SSL_new(plugin_ctx);
    plugin.fd = ConnectUnix(plugin_path);
    bool ok = plugin.fd >= 0 && host.ssl != nullptr && plugin.ssl != nullptr;
    if (ok) {
      SSL_set_fd(host.ssl, host.fd);
      SSL_set_fd(plugin.ssl, plugin.fd);
      ok = Handshake(host.ssl, host.fd, true) && Handshake(plugin.ssl, plugin.fd, false);
    }
    if (ok) {
      // Only the plugin that printed the line is spoken to.
      X509* peer = SSL_get1_peer_certificate(plugin.ssl);
      unsigned char* der = nullptr;
      const int len = peer != nullptr ? i2d_X509(peer, &der) : 0;
      ok = len > 0 && std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len)) == plugin_der;
      OPENSSL_free(der);
      X509_free(peer);
    }
    if (ok) {
      ::fcntl(host.fd, F_SETFL, ::fcntl(host.fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(plugin.fd, F_SETFL, ::fcntl(plugin.fd, F_GETFL) | O_NONBLOCK);
      FrameReader from_host(calls, true, connection);
      FrameReader from_plugin(calls, false, connection);
      for (;;) {
        bool progress = false;
        host.want = plugin.want = 0;
        const bool up = Move(host, plugin, from_host, progress);
        const bool down = Move(plugin, host, from_plugin, progress);
        if (!up || !down) break;
        if (progress) continue;
        pollfd fds[2] = {{host.fd, host.want, 0}, {plugin.fd, plugin.want, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      }
    }
    for (End* e : {&host, &plugin}) {
      if (e->ssl != nullptr) SSL_free(e->ssl);
      if (e->fd >= 0) ::close(e->fd);
    }
  }
};

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = line.find(sep, start);
    out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string Base64Decode(const std::string& text) {
  std::string padded = text;
  while (padded.size() % 4 != 0) padded += '=';
  std::string out(padded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (n < 0) return "";
  out.resize(static_cast<std::size_t>(n) - (padded.size() - text.size()));
  return out;
}

void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string plugin = TakeEnv("ZODERAVI_BENCH_PLUGIN");
  const std::string record = TakeEnv("ZODERAVI_BENCH_RECORD");
  const bool time_calls = TakeEnv("ZODERAVI_BENCH_CALLS") == "1" && std::getenv("PLUGIN_CLIENT_CERT") != nullptr;
  if (plugin.empty()) Die("set ZODERAVI_BENCH_PLUGIN to the plugin binary");

  Relay relay;
  Identity id;
  if (time_calls) {
    id = MakeIdentity();
    relay.host_ctx = Context(id, true);
    relay.plugin_ctx = Context(id, false);
    ::setenv("PLUGIN_CLIENT_CERT", id.pem.c_str(), 1);
  }

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) Die("cannot make a pipe");
  const pid_t pid = ::fork();
  if (pid < 0) Die("cannot fork");
  if (pid == 0) {
    ::dup2(out[1], 1);
    argv[0] = const_cast<char*>(plugin.c_str());
    ::execv(plugin.c_str(), argv);
    std::_Exit(127);
  }
  ::close(out[1]);
  // The host reads the plugin's standard output to its end: copy all of it,
  // with the handshake line changed when the launcher relays.
  std::thread copy([&] {
    std::string pending;
    bool first = true;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!first) {
        WriteAll(1, std::string(buf, static_cast<std::size_t>(n)));
        continue;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      const auto nl = pending.find('\n');
      if (nl == std::string::npos) continue;
      first = false;
      std::string line = pending.substr(0, nl);
      const std::string rest = pending.substr(nl + 1);
      std::vector<std::string> fields = Split(line, '|');
      if (time_calls && fields.size() == 6 && fields[2] == "unix") {
        relay.plugin_path = fields[3];
        relay.plugin_der = Base64Decode(fields[5]);
        const std::string path = fields[3] + ".relay";
        const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd, 16) != 0) {
          Die("cannot listen on " + path);
        }
        std::thread([&relay, listen_fd, path] {
          for (;;) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
              if (errno == EINTR) continue;
              break;
            }
            std::thread([&relay, fd] { relay.Serve(fd); }).detach();
          }
        }).detach();
        fields[3] = path;
        fields[5] = Base64NoPadding(id.der);
        line = fields[0];
        for (std::size_t i = 1; i < fields.size(); ++i) line += "|" + fields[i];
      }
      WriteAll(1, line + "\n" + rest);
    }
  });

  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  copy.join();
  if (time_calls && !relay.plugin_path.empty()) ::unlink((relay.plugin_path + ".relay").c_str());

  if (!record.empty()) {
    const double cpu_ms = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    int calls = 0;
    const auto busy = relay.calls.Busy(calls);
    char head[128];
    std::snprintf(head, sizeof head, "process %d %.3f %ld %d\n", static_cast<int>(pid), cpu_ms, usage.ru_maxrss,
                  time_calls ? calls : -1);
    std::string text = head;
    for (const auto& [begin, end] : busy) {
      text += "busy " + std::to_string(begin) + " " + std::to_string(end) + "\n";
    }
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, text);
      ::close(fd);
    }
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
