// Text dumps of requests and answers in their wire layout, credentials masked.
#include <array>
#include <string>
#include <string_view>

#include "zoderavi/api/security_schemes.h"
#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

namespace {

// The headers that the API's security schemes fill.
bool IsCredentialHeader(std::string_view name) {
  for (const SecurityScheme& scheme : kSecuritySchemes) {
    if (EqualFoldAscii(scheme.header, name)) return true;
  }
  return false;
}

void AppendHeaders(std::string& out, const Headers& headers) {
  for (const auto& [name, value] : headers.entries()) {
    out += name;
    out += ": ";
    // The mask replaces the whole value, so not even a prefix such as "Bearer" reaches the text.
    out += IsCredentialHeader(name) ? kCredentialMask : std::string_view(value);
    out += "\r\n";
  }
}

}  // namespace

std::string DumpRequest(const HttpRequest& request) {
  // An empty method counts as GET, as it does when the request is sent.
  std::string out = request.method.empty() ? "GET" : request.method;
  out += ' ';
  out += request.url.RequestURI();
  out += " HTTP/1.1\r\n";
  // Host comes from the URL only when the request sets none, so the dump never shows a second one.
  if (!request.headers.Has("Host")) {
    out += "Host: ";
    out += request.url.host;
    out += "\r\n";
  }
  AppendHeaders(out, request.headers);
  // The test is on has_body, not on size: a present but empty body still prints "Content-Length:
  // 0".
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
  // A filled status already holds code and reason, as in "404 Not Found"; without it the code
  // stands alone, giving "HTTP/1.1 404".
  out += response.status.empty() ? std::to_string(response.status_code) : response.status;
  out += "\r\n";
  AppendHeaders(out, response.headers);
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace zoderavi::internal
