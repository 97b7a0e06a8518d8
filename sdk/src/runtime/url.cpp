/*
 * Parses URLs into their components, prints them back and resolves references against a base.
 * Url::Parse cuts off the fragment and ParseMain then takes the scheme, query, authority and path
 * apart; the helpers return a reason on failure and nullopt on success, and Parse turns the reason
 * into an Error. Path and fragment go through CheckEscapes before Normalize, which relies on that
 * check. Components are stored in escaped form, so String and RequestURI can join them without
 * escaping anything again.
 */
#include <algorithm>
#include <optional>

#include "quote.h"
#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

// The component a byte stands in, which decides what may appear raw there. kZone covers an IPv6
// zone together with the "%25" that introduces it.
enum class Mode { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only for characters that passed IsHex: there is no error value, and another character would give
// a meaningless number.
int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when `c` may not stand raw in the component. Bytes that no case lists, non-ASCII ones among
// them, end at the final `true`.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  // A host is stored as written, not normalized, so CheckEscapes refuses an ASCII byte that is not
  // allowed here instead of escaping it.
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kPath:
          return c == '?';
        case Mode::kFragment:
          return false;
        // Host and zone: the switch above has already let the other characters of this group
        // through, so only '/', '?' and '@' get here.
        default:
          return true;
      }
    default:
      break;
  }
  if (mode == Mode::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

// Checks the escapes of one component; returns the reason when they are bad.
std::optional<std::string> CheckEscapes(std::string_view s, Mode mode) {
  // The step depends on what was read, three bytes for an escape and one otherwise, so the loop
  // header has no increment.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Also catches an escape cut off by the end, such as "%4"; substr then quotes just what is
      // left.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return "invalid URL escape " + internal::Quote(s.substr(i, 3));
      }
      // A first hex digit below 8 means an ASCII byte: in a host "%41" is refused, while "%C3"
      // passes.
      const std::string_view escape = s.substr(i, 3);
      // In a host only non-ASCII bytes may be escaped (and "%25" before a zone).
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") {
        return "invalid URL escape " + internal::Quote(escape);
      }
      if (mode == Mode::kZone) {
        // In a zone the decoded byte decides: "%20" and "%41" pass, "%2F" does not, because '/'
        // may not stand in a host.
        const auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (escape != "%25" && v != ' ' && ShouldEscape(v, Mode::kHost)) {
          return "invalid URL escape " + internal::Quote(escape);
        }
      }
      i += 3;
      continue;
    }
    // Raw non-ASCII bytes pass in a host. Path and fragment need no such test, as Normalize
    // escapes what may not stand raw.
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
      return "invalid character " + internal::Quote(s.substr(i, 1)) + " in host name";
    }
    ++i;
  }
  return std::nullopt;
}

// The wire form of an already checked component: valid escapes stay as they
// are, bytes that may not appear raw are escaped.
std::string Normalize(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // '%' has to stay, or "%20" would become "%2520". A space becomes "%20", and each byte of a
    // multi-byte character gets an escape of its own.
    const bool keep = c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
                      c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@' || c == '[' || c == ']' ||
                      !ShouldEscape(c, mode);
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// `port` includes its colon. A colon with no digits after it passes too; only the form is checked,
// not the number's range.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// '%' is let through here as the start of an escape; ParseAuthority has the escapes themselves
// checked afterwards.
bool ValidUserinfo(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAlnum(static_cast<unsigned char>(c)) || kAllowed.find(c) != std::string_view::npos;
  });
}

std::optional<std::string> CheckHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // In brackets the colons belong to the address, so a port can only follow the closing bracket.
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return std::string("missing ']' in host");
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return "invalid port " + internal::Quote(colon_port) + " after host";
    // An IPv6 zone ("[fe80::1%25en0]") allows more characters than a host.
    if (const auto zone = host.substr(0, close).find("%25"); zone != std::string_view::npos) {
      // "[fe80::1%25en0]:8080" is checked as "[fe80::1", "%25en0" and "]:8080", with the zone
      // rules for the middle piece only.
      if (auto err = CheckEscapes(host.substr(0, zone), Mode::kHost)) return err;
      if (auto err = CheckEscapes(host.substr(zone, close - zone), Mode::kZone)) return err;
      return CheckEscapes(host.substr(close), Mode::kHost);
    }
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return "invalid port " + internal::Quote(colon_port) + " after host";
  }
  return CheckEscapes(host, Mode::kHost);
}

std::optional<std::string> ParseAuthority(std::string_view authority, Url& url) {
  // The last '@' separates the host, so "a@b@h" has the user info "a@b" and the host "h".
  const auto at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto err = CheckHost(host)) return err;
  url.host = std::string(host);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view user_info = authority.substr(0, at);
  if (!ValidUserinfo(user_info)) return std::string("net/url: invalid userinfo");
  if (auto err = CheckEscapes(user_info, Mode::kUserPassword)) return err;
  url.user_info = std::string(user_info);
  return std::nullopt;
}

// Splits off the scheme; an empty scheme means a relative reference.
std::optional<std::string> SplitScheme(std::string_view raw, std::string& scheme, std::string_view& rest) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme must start with a letter. "1a:b" is therefore taken as a relative reference,
      // which ParseMain then refuses for its colon.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::string("missing protocol scheme");
      scheme = LowerAscii(raw.substr(0, i));
      rest = raw.substr(i + 1);
      return std::nullopt;
    }
    break;
  }
  rest = raw;
  return std::nullopt;
}

std::optional<std::string> ParseMain(std::string_view raw, Url& url) {
  if (raw == "*") {
    url.path = "*";
    return std::nullopt;
  }
  std::string_view rest;
  if (auto err = SplitScheme(raw, url.scheme, rest)) return err;
  // The query goes first, so that a '/' or '@' inside it cannot be taken for part of the authority
  // or path.
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      // An opaque reference ("mailto:a@b"): kept as it is in `path`.
      url.path = std::string(rest);
      return std::nullopt;
    }
    // "a:b" would read back as a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return std::string("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    const std::string_view after = rest.substr(2);
    const auto slash = after.find('/');
    const std::string_view authority = after.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
    if (auto err = ParseAuthority(authority, url)) return err;
  }
  if (auto err = CheckEscapes(rest, Mode::kPath)) return err;
  url.path = Normalize(rest, Mode::kPath);
  return std::nullopt;
}

// No flag records that a URL is opaque; it shows from a scheme with no authority and a path that
// lacks the leading slash.
bool IsOpaque(const Url& u) {
  return !u.scheme.empty() && u.host.empty() && u.user_info.empty() && !u.path.empty() && u.path[0] != '/';
}

// Joins a reference path to a base path and removes "." and ".." segments.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    // The reference replaces what follows the last slash of the base: "/a/b" with "c" gives
    // "/a/c".
    const auto slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  // `first` means that the next segment is joined without a slash. The leading slash of
  // "/a/b/../c" yields an empty first segment, so `dst` grows as "//a", "//a/b", "//a", "//a/c";
  // the doubled slash is removed at the end.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const auto slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const std::string str = dst.substr(1);
      const auto index = str.rfind('/');
      dst.assign(1, '/');
      // Nothing is left to remove, so ".." stays at the root: "/../a" gives "/a".
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so its slash is kept: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

std::pair<Url, Error> Url::Parse(std::string_view text) {
  auto fail = [](std::string_view shown, const std::string& why) {
    return std::pair<Url, Error>{Url{}, Error::Plain("parse " + internal::Quote(shown) + ": " + why)};
  };
  // Comes before any splitting and covers the query too, which is stored as it came; a line break
  // there would otherwise reach the request line through RequestURI.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return fail(text, "net/url: invalid control character in URL");
  }
  const auto hash = text.find('#');
  const std::string_view main = text.substr(0, hash);
  Url url;
  if (auto err = ParseMain(main, url)) return fail(main, *err);
  if (hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (auto err = CheckEscapes(fragment, Mode::kFragment)) return fail(text, *err);
    url.fragment = Normalize(fragment, Mode::kFragment);
  }
  return {std::move(url), Error()};
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (IsOpaque(*this)) {
    out += path;
  } else {
    if (!scheme.empty() || !host.empty() || !user_info.empty()) {
      if (!host.empty() || !path.empty() || !user_info.empty()) out += "//";
      if (!user_info.empty()) out += user_info + "@";
      out += host;
    }
    // Without this slash the path would read as part of the host.
    if (!path.empty() && path[0] != '/' && !host.empty()) out += '/';
    // A relative path whose first segment holds a colon would read back as a scheme.
    if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) out += "./";
    // So would a path that starts with "//" as an authority; "/." keeps it a path.
    if (out.empty() && path.starts_with("//")) out += "/.";
    out += path;
  }
  if (!raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string Url::Redacted() const {
  // The first colon ends the user name: "u:p" is shown as "u:xxxxx". User info without a colon is
  // printed unchanged.
  const auto colon = user_info.find(':');
  if (colon == std::string::npos) return String();
  Url copy = *this;
  copy.user_info = user_info.substr(0, colon) + ":xxxxx";
  return copy.String();
}

std::string Url::RequestURI() const {
  std::string out = path;
  if (out.empty()) out.push_back('/');
  if (!raw_query.empty()) out += "?" + raw_query;
  return out;
}

Url Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || !ref.user_info.empty()) {
    // With an empty reference, ResolvePath only removes the dot segments from the path it is
    // given.
    if (!IsOpaque(ref)) url.path = ResolvePath(ref.path, "");
    return url;
  }
  if (ref.path.empty() && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) url.fragment = fragment;
  }
  url.host = host;
  url.user_info = user_info;
  url.path = ResolvePath(path, ref.path);
  return url;
}

}  // namespace zoderavi
