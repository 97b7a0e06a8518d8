// Text helpers shared by the JSON and XML readers and writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoderavi::internal::json_text {

// Decodes the UTF-8 sequence at `s[i]`. Returns its length and sets `rune`;
// an invalid, overlong, surrogate or truncated sequence gives length 1 and
// `valid` false, so that each bad byte is handled on its own.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune, bool& valid);

// `text` with every invalid UTF-8 byte replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// A float64 as JSON writes it: the shortest text that reads back as the same
// value, in exponent form below 1e-6 and from 1e21 on ("1e-7", "1e+21").
std::string FormatJsonFloat(double value);

}  // namespace zoderavi::internal::json_text
