#include "internal/tfplugin/utf8.h"

#include <cstdint>
#include <cstring>

namespace tfplugin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes at `p` (of `n`) form one well-formed sequence, and when they
// do not, how many make up its maximal ill-formed part (at least one).
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence Next(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5..FF
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n) return {i, false};
    const unsigned char b = p[i];
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {i, false};
  }
  return {i, true};
}

// The length of the ASCII run at the start of `text`, eight bytes at a time.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i == n) break;
    const Sequence s = Next(p + i, n - i);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = AsciiPrefix(p + i, n - i);
    out.append(text.data() + i, ascii);
    i += ascii;
    if (i == n) break;
    const Sequence s = Next(p + i, n - i);
    if (s.valid) {
      out.append(text.data() + i, s.length);
    } else {
      out.append(kReplacement);
    }
    i += s.length;
  }
  return out;
}

bool MakeValidUtf8(std::string& text) {
  if (IsValidUtf8(text)) return false;
  text = ToValidUtf8(text);
  return true;
}

}  // namespace tfplugin
