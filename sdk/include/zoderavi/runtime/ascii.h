// ASCII letter case, whatever the program's locale (std::tolower follows it,
// and a Turkish one turns "I" into a dotless i): for names on the wire
// (header names, schemes, host names, media types, JSON keys) and for
// identifiers such as UUIDs, whose letters may come in either case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoderavi {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// The same text but for the case of ASCII letters.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace zoderavi
