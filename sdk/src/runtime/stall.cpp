// The stall limit: how it is written, read and reported.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "quote.h"
#include "request_checks.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {

// Whole seconds and the rest are split so that no floating point is involved. The rest is padded
// to three digits before its trailing zeros go: 1050ms leaves 50, then "050", then "05", giving
// "1.05s", while 90000ms gives "90s".
std::string FormatDuration(std::chrono::milliseconds duration) {
  const std::int64_t ms = duration.count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string text = std::to_string(ms / 1000);
  if (const std::int64_t rest = ms % 1000; rest != 0) {
    std::string fraction = std::to_string(rest);
    fraction.insert(0, 3 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "s";
}

Error StallError(const HttpRequest& request) {
  return internal::RequestError(request, Error::Stalled("the service sent nothing for " +
                                                        FormatDuration(request.stall_limit) + " (stall limit)"));
}

// A limit of "0" also yields zero milliseconds, as a failure does, so callers must look at the
// Error to tell them apart.
std::pair<std::chrono::milliseconds, Error> ParseStallTimeout(std::string_view text) {
  const auto fail = [text] {
    return std::pair{std::chrono::milliseconds(0),
                     Error::Plain("invalid stall limit " + internal::Quote(text) +
                                  ": want a whole number of seconds or a number with the unit ms, s, m or h, "
                                  "such as 90s")};
  };
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const auto [rest, ec] = std::from_chars(begin, end, value);
  // from_chars reports a number too large for 64 bits through `ec`. It skips no spaces and takes
  // no leading plus sign, so both fail here. "1.5s" reads as 1 and fails later on the unit ".5s".
  if (ec != std::errc() || rest == begin || value < 0) return fail();
  const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
  std::int64_t scale = 0;
  if (unit.empty() || unit == "s") {
    scale = 1000;
  } else if (unit == "ms") {
    scale = 1;
  } else if (unit == "m") {
    scale = 60 * 1000;
  } else if (unit == "h") {
    scale = 60 * 60 * 1000;
  } else {
    return fail();
  }
  // Beyond a year the limit is as good as none; refuse rather than overflow.
  constexpr std::int64_t kMaxMs = 366LL * 24 * 60 * 60 * 1000;
  // Dividing the maximum keeps the product below from overflowing. For hours the quotient is 8784,
  // so "8784h" passes and "8785h" is refused.
  if (value > kMaxMs / scale) return fail();
  return {std::chrono::milliseconds(value * scale), Error()};
}

}  // namespace zoderavi
