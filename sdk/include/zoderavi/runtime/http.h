// The HTTP layer: plain value types for requests and answers, a replaceable
// transport, and the client that follows redirects on top of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/error.h"

namespace zoderavi {

// Header fields in insertion order; names keep the letter case they were given
// and compare without regard to ASCII letter case.
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  void Add(std::string name, std::string value);
  // Replaces every value under the name (the first one keeps its place).
  void Set(std::string name, std::string value);
  void Del(std::string_view name);
  // The first value under the name, or the empty text.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool operator==(const Headers&) const = default;

 private:
  std::vector<Entry> entries_;
};

// A parsed URL. `path` and `raw_query` hold the escaped (wire) form.
struct Url {
  std::string scheme;     // "https"
  std::string user_info;  // "user:pass" (without "@"), may be empty
  std::string host;       // "example.com:8443", "[::1]:80"
  std::string path;       // "/api/v1/servers/a%2Fb"
  std::string raw_query;  // "role=worker&status=active", without "?"
  std::string fragment;   // without "#"

  // Refuses control characters, invalid percent-escapes and malformed
  // schemes; a relative reference (no scheme) is accepted, as the sending
  // layer reports that case itself.
  static std::pair<Url, Error> Parse(std::string_view text);
  std::string String() const;
  // String() with the password of the user info replaced by "xxxxx".
  std::string Redacted() const;
  // Path and query as sent in the request line ("/" when the path is empty).
  std::string RequestURI() const;
  // `ref` read relative to this URL, as a browser follows a link (used for
  // the "Location" of redirects).
  Url ResolveReference(const Url& ref) const;
};

struct HttpRequest {
  std::string method;
  Url url;
  Headers headers;
  std::string body;
  bool has_body = false;  // false: no body at all (GET), true: body (possibly empty)
  Context ctx;            // cancellation and deadline of the exchange
  // How long the exchange may go on without a byte from the service
  // (connecting, sending, waiting for and reading the answer) before it ends
  // with StallError; zero: no limit. Every transport honours it.
  std::chrono::milliseconds stall_limit{0};
  // The most bytes of answer body the exchange takes: a longer body ends it
  // with BodyTooLargeError and no answer, so that no service can take all the
  // memory; zero: no limit. Every transport honours it.
  std::uint64_t body_limit = 0;
};

struct HttpResponse {
  int status_code = 0;
  std::string status;  // "404 Not Found": code and reason
  std::string proto;   // "HTTP/1.1"
  Headers headers;
  std::string body;  // the whole answer body, held in memory
};
using HttpResponsePtr = std::shared_ptr<const HttpResponse>;

struct RoundTripResult {
  HttpResponsePtr response;  // absent when no answer came back
  Error error;
};

// Sends one request and returns its answer, or an error when no answer came
// back; an error status is an answer, not an error. When the answer's status
// line and headers came but its body broke off (closed connection, stall,
// cancellation), the answer so far comes back together with the error.
// Implementations are used from several threads at once.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual RoundTripResult RoundTrip(HttpRequest request) const = 0;
};

// The process-wide socket transport: HTTP/1.1 on POSIX sockets and OpenSSL,
// with no shared library beneath it but the C library's. Connections are
// reused across calls and threads; TLS is verified against the system trust
// store (or SSL_CERT_FILE and SSL_CERT_DIR); proxies come from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy); redirects are
// left to the caller; there is no overall timeout but the request's stall
// limit. Cancellation or an expired deadline of the request context ends the
// exchange within 100 ms. An answer that comes before the whole request is
// sent (a 413 while the body still goes out) is the answer.
std::shared_ptr<const HttpTransport> SocketTransport();

// What an HttpClient without a transport of its own uses: SocketTransport().
std::shared_ptr<const HttpTransport> DefaultTransport();

// Sends through its transport and follows up to ten redirects, but only to the
// same scheme, host and port, so that credential headers never travel to
// another origin; other redirects come back as the answer, and so does a 307
// or 308 that would have to send a body of more than 1 MiB again (the body is
// handed to the transport, not copied for a redirect that hardly ever comes).
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<const HttpTransport> transport = nullptr);
  RoundTripResult Do(HttpRequest request) const;
  const std::shared_ptr<const HttpTransport>& transport() const { return transport_; }

 private:
  std::shared_ptr<const HttpTransport> transport_;  // null: DefaultTransport()
};

// What a transport returns once `request.stall_limit` passed without a byte
// from the service: kStalled, `Get "<url>": the service sent nothing for 60s
// (stall limit)`.
Error StallError(const HttpRequest& request);
// "60s", "1.5s", "250ms".
std::string FormatDuration(std::chrono::milliseconds duration);

// What a transport returns once an answer's body passed `request.body_limit`:
// kTooLarge, `Get "<url>": the answer's body is longer than the limit of 1 GiB`.
Error BodyTooLargeError(const HttpRequest& request);
// "1 GiB", "512 MiB", "64 KiB", or "1000 bytes" when no unit divides it.
std::string FormatByteSize(std::uint64_t bytes);

// "Not Found" for 404; the empty text for an unknown code.
std::string_view StatusText(int code);

}  // namespace zoderavi
