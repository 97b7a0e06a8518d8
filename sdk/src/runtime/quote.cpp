/*
 * Walks the input one UTF-8 sequence at a time and copies printable characters as they are,
 * escaping the rest. DecodeRune judges each position, and its length tells Quote how far to move
 * on; a length of 0 makes Quote escape a single byte and try again at the next one.
 */
#include "quote.h"

#include <cstdint>
#include <cstdio>

namespace zoderavi::internal {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its length, 0 when invalid.
std::size_t DecodeRune(std::string_view s, std::size_t i, std::uint32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop reads ahead, so a sequence cut off by the end of the text counts as
  // invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    rune = (rune << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms, such as C0 80 for zero; surrogates and values beyond Unicode's
  // range are refused too.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

void Append(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t rune = 0;
    const std::size_t len = DecodeRune(text, i, rune);
    if (len == 0) {
      Append(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (rune) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (rune < 0x20 || rune == 0x7F) {
          Append(out, "\\x%02x", rune);
        } else if (rune >= 0x80 && rune < 0xA0) {
          // These control characters, and the two line separators below, are valid UTF-8 but could
          // still break or disturb a line.
          Append(out, "\\u%04x", rune);
        } else if (rune == 0x2028 || rune == 0x2029) {
          Append(out, "\\u%04x", rune);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace zoderavi::internal
