#include <algorithm>

#include "quote.h"
#include "request_checks.h"
#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

constexpr int kMaxRedirects = 10;

// Host name and port of a URL, the port filled in from the scheme when absent.
std::pair<std::string, std::string> HostPort(const Url& url) {
  std::string host = url.host;
  std::string port;
  const auto colon = host.rfind(':');
  const auto bracket = host.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (port.empty()) port = url.scheme == "https" ? "443" : url.scheme == "http" ? "80" : "";
  return {LowerAscii(host), port};
}

bool SameOrigin(const Url& a, const Url& b) { return EqualFoldAscii(a.scheme, b.scheme) && HostPort(a) == HostPort(b); }

// The longest body kept to send again after a redirect that keeps it (307, 308).
constexpr std::size_t kMaxResentBody = 1 << 20;

bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace

HttpClient::HttpClient(std::shared_ptr<const HttpTransport> transport) : transport_(std::move(transport)) {}

RoundTripResult HttpClient::Do(HttpRequest request) const {
  const std::shared_ptr<const HttpTransport> transport = transport_ ? transport_ : DefaultTransport();
  const std::string original_method = request.method;
  for (int redirects = 0;; ++redirects) {
    // The transport gets the request itself when its body is long: a copy of
    // megabytes for every call would cost more than the rare redirect that
    // has to send it again, which then comes back as the answer.
    bool body_kept = true;
    RoundTripResult result;
    if (request.body.size() <= kMaxResentBody) {
      result = transport->RoundTrip(request);
    } else {
      std::string body = std::move(request.body);
      HttpRequest rest = request;
      request.body = std::move(body);
      result = transport->RoundTrip(std::move(request));
      request = std::move(rest);
      body_kept = false;
    }
    if (result.error || !result.response) return result;
    const HttpResponse& response = *result.response;
    const std::string location = response.headers.Get("Location");
    if (!IsRedirect(response.status_code) || location.empty()) return result;

    auto [ref, parse_error] = Url::Parse(location);
    if (parse_error) {
      HttpRequest shown = request;
      shown.method = original_method;
      return {nullptr,
              internal::RequestError(shown, Error::Plain("failed to parse Location header " +
                                                         internal::Quote(location) + ": " + parse_error.message()))};
    }
    Url next = request.url.ResolveReference(ref);
    next.fragment = ref.fragment.empty() ? request.url.fragment : ref.fragment;
    // Credential headers must never travel to another origin: such a
    // redirect is handed back as the answer.
    if (!SameOrigin(request.url, next)) return result;
    if (redirects + 1 >= kMaxRedirects) {
      HttpRequest shown;
      shown.method = original_method;
      shown.url = next;
      return {result.response, internal::RequestError(shown, Error::Plain("stopped after 10 redirects"))};
    }
    const int code = response.status_code;
    if ((code == 307 || code == 308) && request.has_body && !body_kept) return result;
    request.url = std::move(next);
    if (code == 301 || code == 302 || code == 303) {
      // Older clients turned every such redirect into a GET; servers rely on it.
      if (request.method != "GET" && request.method != "HEAD" && !request.method.empty()) request.method = "GET";
      request.body.clear();
      request.has_body = false;
    }
  }
}

}  // namespace zoderavi
