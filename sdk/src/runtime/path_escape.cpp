// Escaping of one URL path segment.
#include <string>
#include <string_view>

#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

// Escapes a path segment byte by byte: letters, digits and a few marks stay, and the rest becomes
// a percent sign with two uppercase hex digits. A slash is escaped too, so a value cannot add a
// segment.
bool KeptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string PathEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInSegment(c)) {
      out += ch;
    } else {
      // "a/b c" becomes "a%2Fb%20c".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace zoderavi::internal
