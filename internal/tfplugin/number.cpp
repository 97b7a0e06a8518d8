// Numbers: 64-bit whole numbers exactly, everything else as canonical decimal
// text, so that a value read from the wire goes back out unchanged.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "internal/tfplugin/value.h"

namespace tfplugin {
namespace {

// Exponents beyond this are refused: their plain text would be unbounded.
constexpr std::int64_t kMaxExponent = 100000;

// value = (neg ? -1 : 1) * digits * 10^exp, digits without leading or trailing
// zeros (empty for zero). This form is unique for every number.
struct Decimal {
  bool neg = false;
  std::string digits;
  std::int64_t exp = 0;
};

std::optional<Decimal> ParseDecimal(std::string_view s) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.neg = s[i++] == '-';
  std::string mantissa;
  std::int64_t frac_digits = 0;
  bool any_digit = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    mantissa += s[i++];
    any_digit = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      mantissa += s[i++];
      ++frac_digits;
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  std::int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) eneg = s[i++] == '-';
    bool any_exp = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (exp > kMaxExponent) return std::nullopt;
      exp = exp * 10 + (s[i++] - '0');
      any_exp = true;
    }
    if (!any_exp) return std::nullopt;
    if (eneg) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;
  std::size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};  // zero, sign dropped
  std::size_t last = mantissa.find_last_not_of('0');
  d.digits = mantissa.substr(first, last - first + 1);
  d.exp = exp - frac_digits + static_cast<std::int64_t>(mantissa.size() - 1 - last);
  const std::int64_t magnitude = d.exp + static_cast<std::int64_t>(d.digits.size());
  if (magnitude > kMaxExponent || magnitude < -kMaxExponent) return std::nullopt;
  return d;
}

// The whole number's magnitude when it fits 64 unsigned bits.
std::optional<std::uint64_t> Magnitude(const Decimal& d) {
  if (d.exp < 0) return std::nullopt;
  if (d.digits.size() + static_cast<std::size_t>(d.exp) > 20) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  auto push = [&v](unsigned digit) {
    if (v > (kMax - digit) / 10) return false;
    v = v * 10 + digit;
    return true;
  };
  for (char c : d.digits) {
    if (!push(static_cast<unsigned>(c - '0'))) return std::nullopt;
  }
  for (std::int64_t k = 0; k < d.exp; ++k) {
    if (!push(0)) return std::nullopt;
  }
  return v;
}

std::string Text(const Decimal& d) {
  if (d.digits.empty()) return "0";
  std::string out = d.neg ? "-" : "";
  const auto n = static_cast<std::int64_t>(d.digits.size());
  const std::int64_t point = n + d.exp;  // digits before the decimal point
  if (d.exp >= 0 && d.exp <= 32) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exp), '0');
  } else if (d.exp < 0 && point > 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(point));
  } else if (d.exp < 0 && point > -6) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else {
    out += d.digits.substr(0, 1);
    if (n > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace

std::optional<Number> Number::FromDecimal(std::string_view text) {
  std::optional<Decimal> d = ParseDecimal(text);
  if (!d) return std::nullopt;
  if (std::optional<std::uint64_t> m = Magnitude(*d)) {
    constexpr auto kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!d->neg && *m <= kMaxPos) return Number(static_cast<std::int64_t>(*m));
    if (d->neg && *m <= kMaxPos + 1) {
      // -(2^63) has no positive counterpart; build it without overflowing.
      return Number(*m == kMaxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*m));
    }
  }
  Number n;
  n.is_int_ = false;
  n.text_ = Text(*d);
  return n;
}

std::optional<Number> Number::FromDouble(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  if (std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    return Number(static_cast<std::int64_t>(v));
  }
  // The exact decimal expansion of the binary value (at most 767 significant
  // digits), so that the number converts back to the same double.
  char buf[1024];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 767);
  if (ec != std::errc()) return std::nullopt;
  return FromDecimal(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

double Number::ToDouble() const {
  if (is_int_) return static_cast<double>(int_);
  double v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    std::optional<Decimal> d = ParseDecimal(text_);
    const bool big = d && d->exp + static_cast<std::int64_t>(d->digits.size()) > 0;
    const double mag = big ? std::numeric_limits<double>::infinity() : 0.0;
    return d && d->neg ? -mag : mag;
  }
  return v;
}

std::string Number::String() const { return is_int_ ? std::to_string(int_) : text_; }

bool Number::operator==(const Number& other) const {
  if (is_int_ != other.is_int_) return false;  // a whole 64-bit number is never held as text
  return is_int_ ? int_ == other.int_ : text_ == other.text_;
}

namespace internal {

// Used by the encoder: whole numbers above the signed range that still fit
// 64 unsigned bits.
std::optional<std::uint64_t> NumberAsUint64(const Number& n) {
  if (n.is_int64()) return std::nullopt;
  std::optional<Decimal> d = ParseDecimal(n.decimal());
  if (!d || d->neg) return std::nullopt;
  return Magnitude(*d);
}

}  // namespace internal
}  // namespace tfplugin
