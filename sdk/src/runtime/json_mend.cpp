// Two things valid JSON may hold that the parser refuses outright: a number
// beyond the range of a double, and a lone UTF-16 surrogate escape. Both are
// mended in the text before parsing, so that they cost at most the one member
// that holds them, never the whole answer.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json_text.h"

namespace zoderavi::internal::json_text {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// True when `run` is a JSON number whose magnitude no double can hold
// (1e400, or an integer of 310 digits). A run that is no JSON number at all
// is left to the parser to refuse.
bool Overflows(std::string_view run) {
  std::size_t i = 0;
  if (i < run.size() && run[i] == '-') ++i;
  const std::size_t int_start = i;
  if (i >= run.size() || !IsDigit(run[i])) return false;
  if (run[i] == '0') {
    ++i;
  } else {
    while (i < run.size() && IsDigit(run[i])) ++i;
  }
  const std::string_view int_part = run.substr(int_start, i - int_start);
  std::string_view frac_part;
  if (i < run.size() && run[i] == '.') {
    const std::size_t start = ++i;
    while (i < run.size() && IsDigit(run[i])) ++i;
    if (i == start) return false;
    frac_part = run.substr(start, i - start);
  }
  std::int64_t exponent = 0;
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    const std::size_t start = i;
    while (i < run.size() && IsDigit(run[i])) {
      // Saturates: any exponent this large is out of range either way.
      exponent = std::min<std::int64_t>(exponent * 10 + (run[i] - '0'), 1000000000);
      ++i;
    }
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  if (i != run.size()) return false;

  double value = 0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range is too large or too small; the parser takes the small ones
  // as zero. The decimal exponent of the leading digit tells which it is.
  const auto first = int_part.find_first_not_of('0');
  std::int64_t magnitude = 0;
  if (first != std::string_view::npos) {
    magnitude = static_cast<std::int64_t>(int_part.size() - first) - 1 + exponent;
  } else {
    const auto frac_first = frac_part.find_first_not_of('0');
    if (frac_first == std::string_view::npos) return false;
    magnitude = -static_cast<std::int64_t>(frac_first) - 1 + exponent;
  }
  return magnitude > 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `s[i]`, or -1 when there is none.
int EscapedUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = HexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Edit {
  std::size_t at;
  std::size_t length;
  bool number;              // an overflowing number; otherwise a lone surrogate escape
  std::size_t ordinal = 0;  // of a number: its place among the document's numbers
};

}  // namespace

bool MendJsonText(std::string_view text, MendedJson& out) {
  std::vector<Edit> edits;
  std::size_t numbers = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
        ++i;
      } else if (c == '\\') {
        const int unit = EscapedUnit(text, i);
        if (unit < 0) {
          i += 2;  // another escape (or a bad one, which the parser reports)
          continue;
        }
        if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
          i += 12;  // a proper pair
          continue;
        }
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) edits.push_back({i, 6, false});
        i += 6;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (c == '-' || IsDigit(c)) {
      const std::size_t start = i;
      while (i < text.size() && IsNumberChar(text[i])) ++i;
      const std::string_view run = text.substr(start, i - start);
      if (Overflows(run)) edits.push_back({start, run.size(), true, numbers});
      ++numbers;
      continue;
    }
    ++i;
  }
  if (edits.empty()) return false;

  // Each overflowing number becomes "0" and is known again by its place
  // among the numbers: a mended text is never longer than the original
  // (outside strings, every run scanned here is one number of the parser's).
  out.overflowed.clear();
  out.overflowed_at.clear();
  out.text.clear();
  out.text.reserve(text.size());
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    out.text.append(text.substr(copied, edit.at - copied));
    if (edit.number) {
      out.text += '0';
      out.overflowed.emplace_back(text.substr(edit.at, edit.length));
      out.overflowed_at.push_back(edit.ordinal);
    } else {
      out.text += "\\ufffd";
    }
    copied = edit.at + edit.length;
  }
  out.text.append(text.substr(copied));
  return true;
}

}  // namespace zoderavi::internal::json_text
