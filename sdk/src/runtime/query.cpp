// Form encoding of queries, reading an existing query, and the bracket
// restoration that keeps deepObject-style names readable.
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "request_internal.h"
#include "text_replace.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

// Each "&"-separated pair of an encoded query, with the "&" before it.
// Compiled on first use, so that an operation run from a global object's
// constructor, before this file's statics exist, finds it made.
const RE2& queryParamSplit() {
  static const RE2 pattern("(^|&)([^&]+)");
  return pattern;
}

// Compiled while the program starts, before any operation can run, unless
// an operation run earlier compiled it.
[[maybe_unused]] const bool kQuerySplitCompiled = queryParamSplit().ok();

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Returns -1 for a character that is not a hex digit, which QueryUnescape turns into a failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%5B" -> "[", "%5D" -> "]".
std::string queryDescape(std::string piece) {
  ReplaceAll(piece, "%5B", "[");
  ReplaceAll(piece, "%5D", "]");
  return piece;
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The hex digits are
// upper case, the form that queryDescape looks for.
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a negative char shifted right would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// A name with several values is written once per value, in their stored order; a name with no
// values leaves no trace.
std::string EncodeQuery(const QueryParams& params) {
  std::string out;
  for (const auto& [name, values] : params) {  // std::map: ascending byte order
    const std::string key = QueryEscape(name);
    for (const std::string& value : values) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

bool QueryUnescape(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must exist: "%4" has size 2 and fails at i = 0, while "%41" has size 3 and
      // passes.
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%5B" gives 5 * 16 + 11 = 91, which is "[".
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

// Appends to what `out` already holds, so a repeated name collects its values in order. A pair
// without "=" gets an empty value.
void ParseQueryInto(std::string_view raw_query, QueryParams& out) {
  while (!raw_query.empty()) {
    std::string_view pair = raw_query;
    if (std::size_t amp = raw_query.find('&'); amp != std::string_view::npos) {
      pair = raw_query.substr(0, amp);
      raw_query.remove_prefix(amp + 1);
    } else {
      raw_query = {};
    }
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view raw_name = pair;
    std::string_view raw_value;
    if (std::size_t eq = pair.find('='); eq != std::string_view::npos) {
      raw_name = pair.substr(0, eq);
      raw_value = pair.substr(eq + 1);
    }
    std::string name;
    std::string value;
    // Decoding comes after the splits, so an escaped "&" or "=" stays part of its name or value.
    if (!QueryUnescape(raw_name, name) || !QueryUnescape(raw_value, value)) continue;
    out[name].push_back(std::move(value));
  }
}

std::string RestoreQueryBrackets(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size());
  const re2::StringPiece text(encoded);
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos < encoded.size() && queryParamSplit().Match(text, pos, encoded.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - encoded.data());
    out.append(encoded, pos, start - pos);
    // Only the name (the text before the first "=") gets its brackets back.
    const std::string piece(match.data(), match.size());
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      out += queryDescape(piece);
    } else {
      out += queryDescape(piece.substr(0, eq));
      out.append(piece, eq, std::string::npos);
    }
    pos = start + match.size();
    if (match.empty()) break;  // cannot happen: a pair holds at least one byte
  }
  out.append(encoded, pos, std::string::npos);
  return out;
}

}  // namespace zoderavi::internal
