// Points in time as the API writes them: RFC 3339 with up to nine fractional digits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "zoderavi/runtime/error.h"

namespace zoderavi {

// A point in time with the UTC offset it was written with. Held as whole
// seconds plus nanoseconds so that every year from 0 to 9999 fits (a
// nanosecond count of 64 bits covers only the years 1678 to 2262, and the
// zero time "0001-01-01T00:00:00Z" is common in answers).
struct Timestamp {
  // The zero time, 0001-01-01T00:00:00Z: what an absent time stamp reads as.
  static constexpr std::chrono::sys_seconds kZeroSeconds{
      std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};

  std::chrono::sys_seconds seconds = kZeroSeconds;  // the instant, whole seconds since 1970 (UTC)
  std::int32_t nanos = 0;                           // 0 to 999999999, added to `seconds`
  int offset_seconds = 0;                           // east of UTC; 0 is written as "Z"

  // Accepts RFC 3339 date-times ("2024-01-02T03:04:05.5+01:00", "...Z"), the
  // "T" and "Z" in either letter case. A leap second (23:59:60 UTC, written
  // in any offset) reads as the second after it, 00:00:00 of the next day.
  static std::pair<Timestamp, Error> Parse(std::string_view text);
  // Trailing fractional zeros dropped; fails for years outside 0 to 9999.
  std::pair<std::string, Error> Format() const;
  // True for the zero time (whatever offset it is written with).
  bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }
  bool operator==(const Timestamp&) const = default;
};

}  // namespace zoderavi
