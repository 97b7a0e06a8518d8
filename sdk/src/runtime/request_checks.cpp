#include "request_checks.h"

#include <algorithm>
#include <string_view>

#include "quote.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::internal {
namespace {

// RFC 9110 token characters: what a method and a header name consist of.
bool IsTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// No line breaks or other control characters, which would let a value
// smuggle extra header lines onto the wire.
bool IsFieldValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

}  // namespace

std::string MethodTitle(const std::string& method) {
  if (method.empty()) return "Get";
  return method.substr(0, 1) + LowerAscii(std::string_view(method).substr(1));
}

Error RequestError(const HttpRequest& request, const Error& reason) {
  return reason.WithMessage(MethodTitle(request.method) + " " + Quote(request.url.Redacted()) + ": " +
                            reason.message());
}

Error CheckRequest(const HttpRequest& request) {
  const std::string& scheme = request.url.scheme;
  const bool is_http = scheme == "http" || scheme == "https";
  if (is_http) {
    for (const auto& [name, value] : request.headers.entries()) {
      if (!IsToken(name)) return Error::Plain("net/http: invalid header field name " + Quote(name));
      // The value itself is left out: it may be a credential.
      if (!IsFieldValue(value)) return Error::Plain("net/http: invalid header field value for " + Quote(name));
    }
  }
  if (!is_http) return Error::Plain("unsupported protocol scheme " + Quote(scheme));
  if (!request.method.empty() && !IsToken(request.method)) {
    return Error::Plain("net/http: invalid method " + Quote(request.method));
  }
  if (request.url.host.empty()) return Error::Plain("http: no Host in request URL");
  return Error();
}

}  // namespace zoderavi::internal
