/*
 * Checks that a host started the process and offers a protocol it can speak, then builds and
 * prints the line that tells the host where to connect.
 */
#include "internal/tfplugin/handshake.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace tfplugin::internal {
namespace {

// The version of the handshake itself, ahead of the application protocol.
constexpr int kCoreProtocolVersion = 1;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool MagicCookieMatches(const char* value) { return value != nullptr && std::strcmp(value, kMagicCookieValue) == 0; }

std::string NegotiateProtocol(const char* versions) {
  if (versions == nullptr || *versions == '\0') return "";
  std::string_view rest(versions);
  const std::string wanted = std::to_string(kProtocolVersion);
  while (true) {
    size_t comma = rest.find(',');
    // With "5, 6" the first pass compares "5"; the second trims " 6" to "6" and matches. Without a
    // further comma, `comma` is npos and substr takes all that is left, so the last entry is
    // compared before the loop ends.
    if (Trim(rest.substr(0, comma)) == wanted) return "";
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return "This plugin speaks only plugin protocol version " + wanted + ", but the host offered \"" +
         std::string(versions) + "\" (PLUGIN_PROTOCOL_VERSIONS). Use a host that supports protocol version " + wanted +
         ".";
}

// An empty certificate still leaves its separator in place, so the line keeps six fields.
std::string HandshakeLine(const std::string& network, const std::string& address, const std::string& cert_base64) {
  return std::to_string(kCoreProtocolVersion) + "|" + std::to_string(kProtocolVersion) + "|" + network + "|" + address +
         "|grpc|" + cert_base64 + "\n";
}

void PrintHandshake(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace tfplugin::internal
