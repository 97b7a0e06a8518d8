// Shortest round-trip text of floating-point numbers in the 'g' layout:
// exponent form when the decimal exponent is below -4 or at least 6.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "request_internal.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

template <class F>
std::string FormatShortestG(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";

  // Scientific form gives the shortest digits and the decimal exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (res.ec != std::errc()) return "NaN";  // cannot happen with this buffer size
  std::string sci(buf, res.ptr);

  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = 0;
  const char* exp_text = sci.c_str() + e + 1;
  if (*exp_text == '+') ++exp_text;
  std::from_chars(exp_text, sci.c_str() + sci.size(), exp);
  const int nd = static_cast<int>(digits.size());

  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    const int mag = std::abs(exp);
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return out;
  }

  const int dp = exp + 1;  // digits before the decimal point
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dp));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dp), std::string::npos);
  }
  return out;
}

}  // namespace

std::string FormatFloat32(float v) { return FormatShortestG(v); }

std::string FormatFloat64(double v) { return FormatShortestG(v); }

}  // namespace zoderavi::internal
