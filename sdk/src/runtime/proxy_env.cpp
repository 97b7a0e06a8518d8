/*
 * Chooses the proxy for a target URL from environment variables and splits a URL's authority into
 * host and port. ProxyFor picks the setting by scheme, lets the no-proxy list overrule it, and
 * only then parses it. An empty choice means a direct connection, while an unusable setting comes
 * back as an error. The environment is read again on each call.
 */
#include "proxy_env.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quote.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::internal {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Order is priority. A variable set to an empty text counts as unset, so the search moves on to
// the next name.
const char* FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// True when `host` (lower case, no brackets) is listed in the no-proxy text.
bool Excluded(const std::string& host, std::string_view list) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string entry = LowerAscii(Trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // HostName gives IPv6 hosts without brackets, so "[::1]" has to become "::1" to compare equal.
    if (entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    // The dot keeps matches on label boundaries: for "example.com", "api.example.com" has a dot at
    // index 3 and matches, but "badexample.com" has a "d" at index 2 and does not.
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string HostName(const Url& url) {
  const std::string& h = url.host;
  if (!h.empty() && h.front() == '[') {
    const auto close = h.find(']');
    return h.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  const auto colon = h.rfind(':');
  return colon == std::string::npos ? h : h.substr(0, colon);
}

int PortOf(const Url& url) {
  const std::string& h = url.host;
  const auto close = h.rfind(']');
  const auto colon = h.rfind(':');
  // A colon before the "]" belongs to an IPv6 address, so "[::1]" gets the scheme's default port,
  // as does a host ending in a bare colon.
  if (colon != std::string::npos && (close == std::string::npos || colon > close) && colon + 1 < h.size()) {
    int port = 0;
    std::from_chars(h.data() + colon + 1, h.data() + h.size(), port);
    return port;
  }
  return url.scheme == "https" ? 443 : 80;
}

ProxyChoice ProxyFor(const Url& target) {
  const char* setting = target.scheme == "https" ? FirstSet({"HTTPS_PROXY", "https_proxy"}) : FirstSet({"http_proxy"});
  if (setting == nullptr) setting = FirstSet({"ALL_PROXY", "all_proxy"});
  if (setting == nullptr) return {};
  // Tested before the setting is parsed, so a malformed proxy value cannot fail a request to an
  // excluded host.
  if (const char* none = FirstSet({"NO_PROXY", "no_proxy"});
      none != nullptr && Excluded(LowerAscii(HostName(target)), none)) {
    return {};
  }
  std::string text = Trim(setting);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto [proxy, err] = Url::Parse(text);
  if (err) return {std::nullopt, Error::Transport("proxy setting is not a URL: " + err.message())};
  proxy.scheme = LowerAscii(proxy.scheme);
  if (proxy.scheme != "http")
    return {std::nullopt, Error::Transport("unsupported proxy scheme " + Quote(proxy.scheme))};
  if (proxy.host.empty()) return {std::nullopt, Error::Transport("proxy setting names no host")};
  return {proxy, Error()};
}

}  // namespace zoderavi::internal
