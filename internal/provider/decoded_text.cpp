/*
 * Decodes JSON, XML and percent escapes in a text while remembering where each one stood, so that
 * a range found in the decoded text can be traced back to the source. The constructor makes one
 * pass, picking a reader by the escape's first character and recording each escape it decodes.
 * SourceRange then uses those records, through SourceOf, to widen a range to whole escapes.
 */
#include "internal/provider/decoded_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace zoderavi::provider {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `digits` in base 16 (or 10), when they are all digits of it.
std::optional<std::uint32_t> Number(std::string_view digits, int base) {
  // Eight digits are the most that fit: FFFFFFFF just fills 32 bits, so the sum below can't
  // overflow in either base.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    const int d = base == 16 ? Hex(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  return v;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Surrogates and values above 10FFFF have no UTF-8 form, so they become the replacement
  // character U+FFFD. As a result, at least one byte is always appended.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One escape read at the start of `s`: the bytes it stands for and its length.
struct Read {
  std::string decoded;
  std::size_t length = 0;  // 0: no escape here
};

// "\u0073" (a surrogate pair as one), "\n", "\/" and the other JSON escapes.
Read JsonEscape(std::string_view s) {
  Read r;
  if (s.size() < 2) return r;
  static constexpr std::string_view kFrom = "\"\\/bfnrt";
  static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
  // kFrom and kTo run in parallel: "n" is at index 5 of the first, and index 5 of the second is
  // the line feed. An entry added to one needs its partner at the same place in the other.
  if (const auto k = kFrom.find(s[1]); k != std::string_view::npos) {
    r.decoded = std::string(1, kTo[k]);
    r.length = 2;
    return r;
  }
  if (s[1] != 'u' || s.size() < 6) return r;
  std::optional<std::uint32_t> cp = Number(s.substr(2, 4), 16);
  if (!cp) return r;
  r.length = 6;
  if (*cp >= 0xD800 && *cp <= 0xDBFF && s.size() >= 12 && s[6] == '\\' && s[7] == 'u') {
    if (std::optional<std::uint32_t> low = Number(s.substr(8, 4), 16); low && *low >= 0xDC00 && *low <= 0xDFFF) {
      cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
      r.length = 12;
    }
  }
  AppendUtf8(r.decoded, *cp);
  return r;
}

// "&#115;", "&#x73;" and the five entities every XML reader knows.
Read Reference(std::string_view s) {
  Read r;
  // Twelve characters hold the longest reference accepted, "&#x" with eight digits and ";".
  // Requiring the semicolon at index 2 or later keeps name from being empty, so name[0] is there
  // to read.
  const std::size_t semi = s.substr(0, 12).find(';');
  if (semi == std::string_view::npos || semi < 2) return r;
  const std::string_view name = s.substr(1, semi - 1);
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::optional<std::uint32_t> cp = Number(name.substr(hex ? 2 : 1), hex ? 16 : 10);
    if (!cp) return r;
    AppendUtf8(r.decoded, *cp);
  } else {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
    const auto it = std::find_if(kEntities.begin(), kEntities.end(), [&](const auto& e) { return e.first == name; });
    if (it == kEntities.end()) return r;
    r.decoded = std::string(1, it->second);
  }
  r.length = semi + 1;
  return r;
}

// Yields a raw byte, not a code point: "%73" is 7 * 16 + 3 = 115, the letter s, and "%C3%A9"
// becomes two records whose bytes together form one UTF-8 character.
Read Percent(std::string_view s) {
  Read r;
  if (s.size() < 3 || Hex(s[1]) < 0 || Hex(s[2]) < 0) return r;
  r.decoded = std::string(1, static_cast<char>(Hex(s[1]) * 16 + Hex(s[2])));
  r.length = 3;
  return r;
}

}  // namespace

DecodedText::DecodedText(std::string_view source) {
  std::size_t i = 0;
  while (i < source.size()) {
    const std::size_t next = source.find_first_of("\\&%", i);
    if (next == std::string_view::npos) {
      text_.append(source.substr(i));
      break;
    }
    text_.append(source.substr(i, next - i));
    const std::string_view rest = source.substr(next);
    const Read r = rest[0] == '\\' ? JsonEscape(rest) : rest[0] == '&' ? Reference(rest) : Percent(rest);
    if (r.length == 0) {
      // Not an escape after all: the character is kept as it is and scanning resumes right behind
      // it. Decoded text is never scanned again, so "%2573" gives "%73".
      text_ += rest[0];
      i = next + 1;
      continue;
    }
    // Recorded before the append, while text_.size() is still the offset where the decoded bytes
    // will start. Records are thus in ascending order, which the binary search in SourceOf relies
    // on.
    escapes_.push_back({text_.size(), r.decoded.size(), next, r.length});
    text_ += r.decoded;
    i = next + r.length;
  }
}

std::size_t DecodedText::SourceOf(std::size_t pos, bool end) const {
  // The last escape that starts before pos (or at pos - 1 for an end).
  const std::size_t probe = end ? pos - 1 : pos;
  auto it = std::upper_bound(escapes_.begin(), escapes_.end(), probe,
                             [](std::size_t p, const Escape& e) { return p < e.at; });
  // Nothing was decoded before this point, so both texts have the same offsets.
  if (it == escapes_.begin()) return pos;
  const Escape& e = *(it - 1);
  // Inside an escape, a start moves back to its first source character and an end moves past its
  // last. With "a%73b" decoded to "asb", the range 1 to 2 maps to 1 to 4, the whole "%73".
  if (probe < e.at + e.length) return end ? e.source_at + e.source_length : e.source_at;
  return pos - (e.at + e.length) + e.source_at + e.source_length;
}

std::pair<std::size_t, std::size_t> DecodedText::SourceRange(std::size_t begin, std::size_t end) const {
  // An empty range maps to a single point. This also keeps an end of 0 away from the pos - 1 in
  // SourceOf, which would wrap around.
  if (end <= begin) return {SourceOf(begin, false), SourceOf(begin, false)};
  return {SourceOf(begin, false), SourceOf(end, true)};
}

}  // namespace zoderavi::provider
