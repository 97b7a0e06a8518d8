// RFC 3339 date-times: parsing and writing.
#include <chrono>
#include <cstdlib>
#include <string>

#include "zoderavi/runtime/json.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits, with no sign or space allowed. The length is tested first,
// so a caller may pass a position at or past the end. On false, `value` may hold part of a number.
bool Digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// The Timestamp beside the error is a default one, so a failed parse hands back none of the fields
// it had already read.
std::pair<Timestamp, Error> Fail(std::string_view text, std::string_view reason) {
  return {Timestamp{}, Error::Plain("parsing time " + internal::QuoteJsonString(text) + ": " + std::string(reason))};
}

// Pads on the left and never cuts: 7 with width 2 gives "07". `value` must not be negative, or the
// zeros would land before the minus sign; Format() checks its ranges before it gets here.
void AppendPadded(std::string& out, long long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

}  // namespace

// The first 19 characters have fixed positions and are read by index, once the length is known to
// cover them. From there `at` walks over the optional fraction and the offset, and must end
// exactly at the end of the text.
std::pair<Timestamp, Error> Timestamp::Parse(std::string_view text) {
  // 2006-01-02T15:04:05[.999999999](Z|+07:00)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // RFC 3339 allows the "T" and the "Z" in either letter case.
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) ||
      text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return Fail(text, "not an RFC 3339 date-time");
  }
  if (month < 1 || month > 12) return Fail(text, "month out of range");
  // ok() knows the length of each month and the leap years: 2023-02-29 fails, 2024-02-29 passes.
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (day < 1 || !date.ok()) return Fail(text, "day out of range");
  if (hour > 23) return Fail(text, "hour out of range");
  if (minute > 59) return Fail(text, "minute out of range");
  // 60 is a leap second; whether it is one shows only once the offset is known.
  if (second > 60) return Fail(text, "second out of range");

  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    // The weight of the next digit in nanoseconds: ".25" adds 2 * 100000000 and 5 * 10000000, so
    // 250000000. After nine digits the division leaves 0.
    int scale = 100000000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the ninth are below a nanosecond and dropped.
      nanos += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return Fail(text, "missing fractional digits");
  }
  int offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int off_hour = 0, off_minute = 0;
    if (!Digits(text, at + 1, 2, off_hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, off_minute)) {
      return Fail(text, "invalid time zone offset");
    }
    if (off_hour > 23 || off_minute > 59) return Fail(text, "time zone offset out of range");
    // The sign is read from text[at], so this must come before `at` moves on. "-05:30" gives -(5 *
    // 3600 + 30 * 60) = -19800.
    offset = (off_hour * 3600 + off_minute * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return Fail(text, "missing time zone");
  }
  if (at != text.size()) return Fail(text, "extra text after the date-time");

  Timestamp out;
  const sys_seconds local = sys_days{date} + hours{hour} + minutes{minute} + std::chrono::seconds{second};
  // The offset is local time minus UTC, hence the subtraction. 18:59:60-05:00 adds up to 19:00:00
  // local, and taking away -18000 seconds gives 00:00:00 UTC, which the leap second test below
  // accepts.
  out.seconds = local - std::chrono::seconds{offset};
  // A leap second is inserted only after 23:59:59 UTC; it reads as the
  // second that follows it (23:59:60Z as 00:00:00Z of the next day), as
  // this clock has no place for it. A 60 at any other time is no second.
  if (second == 60 && out.seconds != floor<days>(out.seconds)) return Fail(text, "second out of range");
  out.nanos = nanos;
  out.offset_seconds = offset;
  return {out, Error()};
}

std::pair<std::string, Error> Timestamp::Format() const {
  if (offset_seconds <= -86400 || offset_seconds >= 86400) {
    return {"", Error::Plain("Timestamp.Format: timezone hour outside of range [0,23]")};
  }
  if (nanos < 0 || nanos > 999999999) {
    return {"", Error::Plain("Timestamp.Format: nanoseconds outside of range [0,999999999]")};
  }
  const sys_seconds local = seconds + std::chrono::seconds{offset_seconds};
  // floor rounds towards the past, also before 1970: one second before the epoch falls on
  // 1969-12-31 and leaves 23:59:59, not a negative time of day.
  const sys_days day_point = floor<days>(local);
  const year_month_day date{day_point};
  const int y = static_cast<int>(date.year());
  // This is the local year, so a time in the last hours of 9999 UTC can fail because of a positive
  // offset.
  if (y < 0 || y > 9999) return {"", Error::Plain("Timestamp.Format: year outside of range [0,9999]")};
  const hh_mm_ss<std::chrono::seconds> clock{local - day_point};

  std::string out;
  // The longest form, with nine fractional digits and a numeric offset, has 35 characters.
  out.reserve(35);
  AppendPadded(out, y, 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendPadded(out, clock.hours().count(), 2);
  out += ':';
  AppendPadded(out, clock.minutes().count(), 2);
  out += ':';
  AppendPadded(out, clock.seconds().count(), 2);
  // Padded to nine digits first, so that leading zeros count: 1000000 becomes "001000000" and then
  // "001". As `nanos` is not zero, the loop stops at a digit before the string runs empty.
  if (nanos != 0) {
    std::string fraction;
    AppendPadded(fraction, nanos, 9);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    const int magnitude = std::abs(offset_seconds);
    out += offset_seconds < 0 ? '-' : '+';
    AppendPadded(out, magnitude / 3600, 2);
    out += ':';
    AppendPadded(out, (magnitude % 3600) / 60, 2);
  }
  return {std::move(out), Error()};
}

}  // namespace zoderavi
