#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using namespace std::chrono;

TEST(Timestamp, ParsesAndFormatsRfc3339) {
  struct Case {
    const char* name;
    std::string text;
    std::string formatted;
    long long unix_seconds;
    int nanos;
    int offset;
  };
  const std::vector<Case> cases = {
      {"utc", "2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z", 1704164645, 0, 0},
      {"fraction trimmed", "2024-01-02T03:04:05.500Z", "2024-01-02T03:04:05.5Z", 1704164645, 500000000, 0},
      {"nine digits", "2024-01-02T03:04:05.123456789Z", "2024-01-02T03:04:05.123456789Z", 1704164645, 123456789, 0},
      {"zero fraction dropped", "2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05Z", 1704164645, 0, 0},
      {"digits past nine dropped", "2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789Z", 1704164645,
       123456789, 0},
      {"positive offset", "2024-01-02T03:04:05.5+01:00", "2024-01-02T03:04:05.5+01:00", 1704164645 - 3600, 500000000,
       3600},
      {"negative offset", "2024-01-02T03:04:05-05:30", "2024-01-02T03:04:05-05:30", 1704164645 + 5 * 3600 + 1800, 0,
       -(5 * 3600 + 1800)},
      {"zero offset written Z", "2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05Z", 1704164645, 0, 0},
      {"zero time", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", -62135596800LL, 0, 0},
      {"year 9999", "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", 253402300799LL, 999999999, 0},
      {"before 1970", "1960-06-15T12:00:00Z", "1960-06-15T12:00:00Z", -301233600LL, 0, 0},
      {"leap day", "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", 1709164800, 0, 0},
      {"lower-case t and z", "2024-01-02t03:04:05.5z", "2024-01-02T03:04:05.5Z", 1704164645, 500000000, 0},
      // A leap second reads as the second after it.
      {"leap second", "2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z", 1483228800, 0, 0},
      {"leap second with a fraction", "2016-12-31T23:59:60.25Z", "2017-01-01T00:00:00.25Z", 1483228800, 250000000, 0},
      {"leap second at an offset", "2017-01-01T00:59:60+01:00", "2017-01-01T01:00:00+01:00", 1483228800, 0, 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ts, err] = Timestamp::Parse(c.text);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(ts.seconds.time_since_epoch().count(), c.unix_seconds);
    EXPECT_EQ(ts.nanos, c.nanos);
    EXPECT_EQ(ts.offset_seconds, c.offset);
    auto [text, format_err] = ts.Format();
    ASSERT_THAT(format_err, IsOk());
    EXPECT_EQ(text, c.formatted);
  }
}

TEST(Timestamp, RefusesWhatIsNotRfc3339) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"plain word", "now", "not an RFC 3339 date-time"},
      {"date only", "2024-01-02", "not an RFC 3339 date-time"},
      {"space separator", "2024-01-02 03:04:05Z", "not an RFC 3339 date-time"},
      {"no zone", "2024-01-02T03:04:05", "missing time zone"},
      {"month 13", "2024-13-02T03:04:05Z", "month out of range"},
      {"february 30", "2023-02-29T03:04:05Z", "day out of range"},
      {"day 0", "2024-01-00T03:04:05Z", "day out of range"},
      {"hour 24", "2024-01-02T24:00:00Z", "hour out of range"},
      {"minute 60", "2024-01-02T03:60:00Z", "minute out of range"},
      {"second 60 within a day", "2024-01-02T03:04:60Z", "second out of range"},
      {"second 60 at local midnight but not UTC's", "2016-12-31T23:59:60+01:00", "second out of range"},
      {"second 61", "2016-12-31T23:59:61Z", "second out of range"},
      {"dot without digits", "2024-01-02T03:04:05.Z", "missing fractional digits"},
      {"offset without colon", "2024-01-02T03:04:05+0100", "invalid time zone offset"},
      {"offset hour 24", "2024-01-02T03:04:05+24:00", "time zone offset out of range"},
      {"trailing text", "2024-01-02T03:04:05Zx", "extra text after the date-time"},
      {"lower-case z with trailing text", "2024-01-02T03:04:05zz", "extra text after the date-time"},
      {"another letter for T", "2024-01-02x03:04:05Z", "not an RFC 3339 date-time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ts, err] = Timestamp::Parse(c.text);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "parsing time \"" + c.text + "\": " + c.reason);
  }
}

TEST(Timestamp, FormatRefusesYearsOutsideFourDigits) {
  Timestamp before;
  before.seconds = sys_days{year{-1} / 12 / 31};
  Timestamp after;
  after.seconds = sys_days{year{10000} / 1 / 1};
  for (const Timestamp& ts : {before, after}) {
    auto [text, err] = ts.Format();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "Timestamp.Format: year outside of range [0,9999]");
    EXPECT_EQ(text, "");
  }
  // The offset counts: 9999-12-31T23:30Z is year 10000 at +01:00.
  Timestamp shifted = Timestamp::Parse("9999-12-31T23:30:00Z").first;
  shifted.offset_seconds = 3600;
  EXPECT_TRUE(shifted.Format().second);
}

}  // namespace
}  // namespace zoderavi
