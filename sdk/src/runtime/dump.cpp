// Text dumps of requests and answers in their wire layout, credentials masked.
#include <array>
#include <string>
#include <string_view>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

namespace {

// Header names are compared without regard to ASCII case, so x-api-key is masked like X-API-KEY.
// Equal sizes are checked first, which keeps both indexes in range.
bool IsCredentialHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kNames = {"Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET"};
  for (std::string_view candidate : kNames) {
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char a = candidate[i], b = name[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
      same = a == b;
    }
    if (same) return true;
  }
  return false;
}

void AppendHeaders(std::string& out, const Headers& headers) {
  for (const auto& [name, value] : headers.entries()) {
    out += name;
    out += ": ";
    // The name is still shown; just the value gives way to the mask. The string_view lets the
    // value be appended without a copy.
    out += IsCredentialHeader(name) ? kCredentialMask : std::string_view(value);
    out += "\r\n";
  }
}

}  // namespace

std::string DumpRequest(const HttpRequest& request) {
  std::string out = request.method.empty() ? "GET" : request.method;
  out += ' ';
  out += request.url.RequestURI();
  out += " HTTP/1.1\r\n";
  // Host goes first when the caller set none; otherwise AppendHeaders writes it in its own place,
  // and adding it here would show it twice.
  if (!request.headers.Has("Host")) {
    out += "Host: ";
    out += request.url.host;
    out += "\r\n";
  }
  AppendHeaders(out, request.headers);
  // Depends on has_body, not on the size, so a present but empty body shows Content-Length: 0.
  if (request.has_body && !request.headers.Has("Content-Length")) {
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  out += "\r\n";
  out += request.body;
  return out;
}

std::string DumpResponse(const HttpResponse& response) {
  std::string out = response.proto.empty() ? "HTTP/1.1" : response.proto;
  out += ' ';
  // Without status text the bare code stands in, as in HTTP/1.1 404.
  out += response.status.empty() ? std::to_string(response.status_code) : response.status;
  out += "\r\n";
  AppendHeaders(out, response.headers);
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace zoderavi::internal
