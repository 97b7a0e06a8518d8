// The answer body limit: how it is written, read and reported.
#include <array>
#include <charconv>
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
namespace {

// Converts byte counts to and from text with one shared unit table, and builds the error for an
// answer body over its limit. Formatting uses just the table's binary units and falls back to a
// plain byte count; parsing accepts every name in the table, or no unit at all. Sizes are unsigned
// 64-bit, and parsing refuses what does not fit.
struct Unit {
  std::string_view name;
  std::uint64_t bytes;
};
// FormatByteSize indexes the first four entries, so the binary units must stay in front, largest
// first.
constexpr std::array<Unit, 9> kUnits = {{{"TiB", std::uint64_t{1} << 40},
                                         {"GiB", std::uint64_t{1} << 30},
                                         {"MiB", std::uint64_t{1} << 20},
                                         {"KiB", std::uint64_t{1} << 10},
                                         {"TB", 1000ULL * 1000 * 1000 * 1000},
                                         {"GB", 1000ULL * 1000 * 1000},
                                         {"MB", 1000ULL * 1000},
                                         {"kB", 1000},
                                         {"B", 1}}};

}  // namespace

std::string FormatByteSize(std::uint64_t bytes) {
  for (std::size_t i = 0; i < 4; ++i) {  // the binary units, largest first
    // Only exact multiples take a unit: 1610612736 is no whole GiB and gives "1536 MiB". Zero
    // divides evenly by everything and would otherwise read "0 TiB".
    if (bytes != 0 && bytes % kUnits[i].bytes == 0) {
      return std::to_string(bytes / kUnits[i].bytes) + " " + std::string(kUnits[i].name);
    }
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Error BodyTooLargeError(const HttpRequest& request) {
  return internal::RequestError(
      request, Error::TooLarge("the answer's body is longer than the limit of " + FormatByteSize(request.body_limit)));
}

std::pair<std::uint64_t, Error> ParseByteSize(std::string_view text) {
  const auto fail = [text] {
    return std::pair{std::uint64_t{0},
                     Error::Plain("invalid size " + internal::Quote(text) +
                                  ": want a whole number of bytes, or one with the unit KiB, MiB, GiB, TiB, kB, MB, "
                                  "GB or TB, such as 512MiB")};
  };
  std::uint64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // For an unsigned value from_chars takes no sign or leading space, and reports overflow through
  // `ec`.
  const auto [rest, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || rest == begin) return fail();
  std::string_view unit(rest, static_cast<std::size_t>(end - rest));
  if (unit.starts_with(' ')) unit.remove_prefix(1);
  // Zero marks an unknown unit; names match case-sensitively.
  std::uint64_t scale = unit.empty() ? 1 : 0;
  for (const Unit& u : kUnits) {
    if (unit == u.name) scale = u.bytes;
  }
  if (scale == 0) return fail();
  // Dividing first keeps the product from wrapping: 16777215 TiB passes, 16777216 TiB (2^64)
  // fails.
  if (value > std::numeric_limits<std::uint64_t>::max() / scale) return fail();
  return {value * scale, Error()};
}

}  // namespace zoderavi
