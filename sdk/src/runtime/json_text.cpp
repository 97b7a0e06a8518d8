/*
 * Decodes and repairs UTF-8 and writes doubles as JSON numbers. DecodeRune does the checking for
 * both UTF-8 walks: ToValidUtf8 and IsValidUtf8 advance by the length it returns, which is at
 * least 1, so they end on any input. Float formatting stands apart from this and uses
 * std::to_chars. The functions share no state.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zoderavi::internal::json_text {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// `i` must lie inside `s`, as the first byte is read unchecked. E2 82 AC gives 2, then 0x82, then
// 0x20AC, taking six bits from each later byte.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune, bool& valid) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  valid = false;
  rune = 0xFFFD;
  if (c0 < 0x80) {
    valid = true;
    rune = c0;
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    if (c0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // Stray continuation bytes, C0, C1 and everything from F5 up cannot start a sequence.
    return 1;
  }
  if (i + len > s.size()) return 1;
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < lo || c1 > hi) return 1;
  char32_t value = c0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  value = (value << 6) | (c1 & 0x3F);
  for (std::size_t k = 2; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(c)) return 1;
    value = (value << 6) | (c & 0x3F);
  }
  valid = true;
  rune = value;
  return len;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t rune = 0;
    bool valid = false;
    const std::size_t n = DecodeRune(text, i, rune, valid);
    if (valid) {
      out.append(text.substr(i, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    bool valid = false;
    i += DecodeRune(text, i, rune, valid);
    if (!valid) return false;
  }
  return true;
}

std::string FormatJsonFloat(double value) {
  if (!std::isfinite(value)) return "null";  // JSON has no form for NaN or infinities
  const double magnitude = std::fabs(value);
  // Zero is kept out of the exponent form, which would write it as "0e+00".
  const bool exponent_form = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value,
                                    exponent_form ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, result.ec == std::errc() ? result.ptr : buf);
  if (exponent_form) {
    // "1e-07" becomes "1e-7"; two-digit positive exponents stay.
    const std::size_t n = text.size();
    // Only a padded negative exponent matches: "1.5e-07" loses its zero, while "1e-10" has a 1 in
    // that place.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text[n - 2] = text[n - 1];
      text.pop_back();
    }
  }
  return text;
}

}  // namespace zoderavi::internal::json_text
