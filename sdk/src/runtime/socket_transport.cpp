// The socket transport: HTTP/1.1 over POSIX sockets and OpenSSL, with
// nothing beneath it that must be a shared library, so that a statically
// linked program carries its own HTTP client.
//
// Connections are kept per origin (and proxy) in a pool (connection_pool.h).
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "connection_pool.h"
#include "proxy_env.h"
#include "request_checks.h"
#include "socket_answer.h"
#include "socket_connection.h"
#include "socket_transport.h"
#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using internal::AnswerReader;
using internal::Connection;
using internal::ConnectionPool;
using internal::ExchangeWaits;
using Clock = Context::Clock;

// Idle connections kept per origin: a host runs ten calls at a time unless
// told otherwise, and each holds one connection while it waits for its
// answer. Beyond these, a connection closes when its exchange ends.
constexpr std::size_t kMaxIdlePerRoute = 16;
// How long one may sit unused before it is closed: a little less than the
// keep-alive time of servers that keep connections open the shortest (five
// seconds), so that a reuse never meets a connection the server is closing.
constexpr auto kMaxIdleTime = std::chrono::seconds(4);
constexpr std::size_t kReadChunk = 64 * 1024;

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// User info of a URL as the credentials it stands for ("a%40b:p" -> "a@b:p").
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Unhex(text[i + 1]) >= 0 && Unhex(text[i + 2]) >= 0) {
      out += static_cast<char>(Unhex(text[i + 1]) * 16 + Unhex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsIdempotent(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE" || method == "PUT" ||
         method == "DELETE";
}

// Where a request goes: the service directly, a tunnel through a proxy
// (https), or the proxy itself (plain http).
struct Route {
  Url target;
  std::optional<Url> proxy;
  bool tunnel() const { return proxy && target.scheme == "https"; }
  bool forward() const { return proxy && target.scheme != "https"; }
  std::string key() const {
    return LowerAscii(target.scheme + "://" + target.host) + (proxy ? " via " + proxy->String() : "");
  }
};

// The request line and headers as they go on the wire; the body follows them
// as it is, not copied behind them.
std::string RequestHead(const HttpRequest& request, const Route& route) {
  const std::string method = request.method.empty() ? "GET" : request.method;
  std::string target;
  if (route.forward()) {
    Url absolute = route.target;
    absolute.user_info.clear();
    absolute.fragment.clear();
    target = absolute.String();
  } else {
    target = route.target.RequestURI();
  }
  // A "Host" header of the request's own names the service in place of the URL's host.
  const std::string host = request.headers.Has("Host") ? request.headers.Get("Host") : route.target.host;
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!route.target.user_info.empty() && !request.headers.Has("Authorization")) {
    out += "Authorization: Basic " + Base64(Unescape(route.target.user_info)) + "\r\n";
  }
  if (route.forward() && !route.proxy->user_info.empty()) {
    out += "Proxy-Authorization: Basic " + Base64(Unescape(route.proxy->user_info)) + "\r\n";
  }
  for (const auto& [name, value] : request.headers.entries()) {
    // The transport frames the body itself.
    const std::string lower = LowerAscii(name);
    if (lower == "content-length" || lower == "transfer-encoding" || lower == "host") continue;
    out += name + ":" + (value.empty() ? "" : " " + value) + "\r\n";
  }
  const bool sends_body = request.has_body || method == "POST" || method == "PUT" || method == "PATCH";
  if (sends_body) out += "Content-Length: " + std::to_string(request.has_body ? request.body.size() : 0) + "\r\n";
  out += "\r\n";
  return out;
}

// Reads one answer. `head_only` for HEAD (and CONNECT).
Error ReadAnswer(Connection& c, AnswerReader& reader, const ExchangeWaits& waits) {
  std::string buffer(kReadChunk, '\0');
  while (!reader.done()) {
    auto [got, err] = c.Read(buffer.data(), buffer.size(), waits);
    if (err) return err;
    if (got == 0) return reader.End();
    if (Error bad = reader.Feed(std::string_view(buffer.data(), got))) return bad;
  }
  return Error();
}

// Asks the proxy for a tunnel to the target's host and port.
Error OpenTunnel(Connection& c, const Route& route, const ExchangeWaits& waits) {
  const std::string authority =
      internal::HostName(route.target).find(':') != std::string::npos
          ? std::string("[")
                .append(internal::HostName(route.target))
                .append("]:")
                .append(std::to_string(internal::PortOf(route.target)))
          : internal::HostName(route.target) + ":" + std::to_string(internal::PortOf(route.target));
  std::string ask = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!route.proxy->user_info.empty()) {
    ask += "Proxy-Authorization: Basic " + Base64(Unescape(route.proxy->user_info)) + "\r\n";
  }
  ask += "\r\n";
  if (Error err = c.WriteAll(ask, waits)) return err;
  AnswerReader reader(/*no_body=*/true);
  if (Error err = ReadAnswer(c, reader, waits)) return err;
  const auto answer = reader.Take();
  if (answer->status_code < 200 || answer->status_code > 299) {
    return Error::Transport("proxy refused the tunnel: " + answer->status);
  }
  return Error();
}

std::pair<std::unique_ptr<Connection>, Error> Open(const Route& route, const ExchangeWaits& waits,
                                                   internal::Resolver& resolver) {
  const Url& first_hop = route.proxy ? *route.proxy : route.target;
  auto [c, err] = Connection::Dial(internal::HostName(first_hop), internal::PortOf(first_hop), waits, resolver);
  // No connection, so nothing of the request went out: sending it again does
  // no harm. (A refused certificate or tunnel would be refused again.)
  if (err) return {nullptr, err.kind() == Error::Kind::kTransport ? err.AsNotSent() : err};
  if (route.tunnel()) {
    if (Error tunnel = OpenTunnel(*c, route, waits)) return {nullptr, tunnel};
  }
  if (route.target.scheme == "https") {
    if (Error tls = c->StartTls(internal::HostName(route.target), waits)) return {nullptr, tls};
  }
  return {std::move(c), Error()};
}

class SocketTransportImpl final : public HttpTransport {
 public:
  explicit SocketTransportImpl(internal::ResolverOptions resolver_options) : resolver_(std::move(resolver_options)) {}

  RoundTripResult RoundTrip(HttpRequest request) const override {
    if (Error err = internal::CheckRequest(request)) return {nullptr, internal::RequestError(request, err)};
    if (Error err = request.ctx.Err()) return {nullptr, internal::RequestError(request, err)};

    Route route;
    route.target = request.url;
    route.target.fragment.clear();
    route.target.scheme = LowerAscii(route.target.scheme);
    internal::ProxyChoice choice = internal::ProxyFor(route.target);
    if (choice.error) return {nullptr, internal::RequestError(request, choice.error)};
    route.proxy = choice.proxy;

    const std::string key = route.key();
    const std::string head = RequestHead(request, route);
    const std::string_view body = request.has_body ? std::string_view(request.body) : std::string_view();
    const std::string method = request.method.empty() ? "GET" : request.method;
    const ExchangeWaits waits(request.ctx, request.stall_limit);
    // The stall names the limit; other failures say what failed.
    auto failure = [&request](const Error& err) {
      if (err.kind() == Error::Kind::kStalled) return StallError(request);
      if (err.kind() == Error::Kind::kTooLarge) return BodyTooLargeError(request);
      return internal::RequestError(request, err);
    };
    for (int attempt = 0;; ++attempt) {
      std::unique_ptr<Connection> c = attempt == 0 ? pool_.Take(key) : nullptr;
      const bool reused = c != nullptr;
      if (!c) {
        auto [opened, err] = Open(route, waits, resolver_);
        if (err) return {nullptr, failure(err)};
        c = std::move(opened);
      }
      AnswerReader reader(method == "HEAD", request.body_limit);
      // A server may answer before it has read the body (a 413 for a body too
      // large, then Connection: close) and stop reading: that answer is the
      // outcome, not the broken pipe that writing on would meet.
      bool answered_early = false;
      const auto incoming = [&](std::string_view got) {
        Error bad = reader.Feed(got);
        answered_early = !bad && reader.head_done();
        return std::pair{answered_early, bad};
      };
      Error err = c->WriteAll(head, waits, incoming);
      if (!err && !answered_early && !body.empty()) err = c->WriteAll(body, waits, incoming);
      const bool written = !err && !answered_early;
      if (!err) err = ReadAnswer(*c, reader, waits);
      if (!err) {
        // A request not sent whole leaves the connection in no state to reuse.
        if (written && reader.keep_alive()) pool_.Give(key, std::move(c));
        return {reader.Take(), Error()};
      }
      // A kept connection that the server closed while it sat idle fails
      // before any answer: send once more on a new one, when sending twice
      // cannot do harm.
      const bool stale = reused && err.kind() == Error::Kind::kTransport && !reader.received_anything() &&
                         (!written || IsIdempotent(method));
      if (stale) continue;
      // Once the status line and headers are in, the answer so far comes
      // back with the error: a cut-off error answer is still an answer. An
      // answer over the body limit is not kept at all.
      const bool keep = reader.head_done() && err.kind() != Error::Kind::kTooLarge;
      return {keep ? reader.Take() : nullptr, failure(err)};
    }
  }

 private:
  mutable ConnectionPool pool_{kMaxIdlePerRoute, kMaxIdleTime};
  mutable internal::Resolver resolver_;
};

}  // namespace

namespace internal {

std::shared_ptr<const HttpTransport> NewSocketTransport(ResolverOptions resolver_options) {
  return std::make_shared<const SocketTransportImpl>(std::move(resolver_options));
}

}  // namespace internal

std::shared_ptr<const HttpTransport> SocketTransport() {
  static const std::shared_ptr<const HttpTransport> transport = internal::NewSocketTransport({});
  return transport;
}

}  // namespace zoderavi
