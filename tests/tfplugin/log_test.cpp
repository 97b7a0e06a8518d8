/*
 * Tests the leveled JSON logger and the request logger that writes through it. Level and sink are
 * shared state, so the tests that write do it through LogCapture, which sets both and resets them
 * at the end. The environment variables and the time zone are shared as well, and the tests that
 * change them unset them before they finish. Captured lines are parsed back as JSON, so the checks
 * depend on keys and values and not on the order of the text.
 */
#include "internal/tfplugin/log.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/tfplugin/rpc_log.h"

namespace tfplugin::log {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Collects what would go to standard error, at the given level, and restores
// the defaults afterwards.
class LogCapture {
 public:
  // The sink keeps a pointer to this object, so a capture has to outlive the writes it collects
  // and must not be copied: the copy's destructor would reset the sink while the first is still in
  // use.
  explicit LogCapture(Level level) {
    SetLevel(level);
    SetSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Goes back to fixed defaults and not to what was set before, so captures do not nest: the end
  // of an inner one would also silence the outer one.
  ~LogCapture() {
    SetSinkForTesting(nullptr);
    SetLevel(Level::kOff);
  }
  // Parses the captured lines in the order they were written. A line that is not valid JSON makes
  // parse throw, which fails the test.
  std::vector<nlohmann::json> Entries() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.back(), '\n');
      // find gives the first newline, so it may be nowhere but at the end: for "{}\n" both sides
      // are 2.
      EXPECT_EQ(line.find('\n'), line.size() - 1) << "one entry per line: " << line;
      out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }
  // Raw text with its newline. Tests that expect silence look here directly, as there is nothing
  // to parse.
  std::vector<std::string> lines;
};

// Names match whole and in either case. Empty, unknown or padded text gives nullopt and not a
// level, which leaves the fallback to the caller.
TEST(LogLevelTest, ParsesTheHostsNames) {
  struct Case {
    const char* text;
    std::optional<Level> want;
  } cases[] = {
      {"trace", Level::kTrace}, {"TRACE", Level::kTrace}, {"json", Level::kTrace}, {"JSON", Level::kTrace},
      {"debug", Level::kDebug}, {"Info", Level::kInfo},   {"warn", Level::kWarn},  {"error", Level::kError},
      {"off", Level::kOff},     {"OFF", Level::kOff},     {"", std::nullopt},      {"verbose", std::nullopt},
      {"tracex", std::nullopt}, {" debug", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLevel(c.text), c.want);
  }
}

// A non-empty provider value decides, even "off" over "trace". An empty one counts as unset and
// passes the choice on to the general value.
TEST(LogLevelTest, ProviderVariableWinsAndNothingIsLoggedWithoutEither) {
  struct Case {
    const char* provider;
    const char* general;
    Level want;
  } cases[] = {
      {nullptr, nullptr, Level::kOff},   {"", "", Level::kOff},
      {nullptr, "debug", Level::kDebug}, {"", "warn", Level::kWarn},
      {"trace", "error", Level::kTrace}, {"off", "trace", Level::kOff},
      {"error", nullptr, Level::kError}, {nullptr, "json", Level::kTrace},
      {nullptr, "bogus", Level::kTrace},  // as the host does for a level it does not know
  };
  for (const Case& c : cases) {
    // std::string cannot be built from a null pointer, so unset gets its own label, which also
    // tells it from empty.
    SCOPED_TRACE(std::string(c.provider ? c.provider : "(unset)") + " / " + (c.general ? c.general : "(unset)"));
    EXPECT_EQ(LevelFrom(c.provider, c.general), c.want);
  }
}

TEST(LogLevelTest, EnabledFollowsTheLevel) {
  SetLevel(Level::kInfo);
  EXPECT_FALSE(Enabled(Level::kTrace));
  EXPECT_FALSE(Enabled(Level::kDebug));
  EXPECT_TRUE(Enabled(Level::kInfo));
  EXPECT_TRUE(Enabled(Level::kError));
  SetLevel(Level::kOff);
  // kOff is in the list because a bare "at least the current level" comparison would let kOff
  // through when the level is kOff.
  for (Level l : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError, Level::kOff}) {
    EXPECT_FALSE(Enabled(l));
  }
}

TEST(LogLevelTest, InitReadsTheEnvironment) {
  ::setenv("TF_LOG", "debug", 1);
  ::unsetenv("TF_LOG_PROVIDER");
  InitFromEnvironment();
  EXPECT_EQ(CurrentLevel(), Level::kDebug);
  ::setenv("TF_LOG_PROVIDER", "off", 1);
  // The level is debug at this point, so this call shows that a repeated init replaces an earlier
  // level.
  InitFromEnvironment();
  EXPECT_EQ(CurrentLevel(), Level::kOff);
  ::unsetenv("TF_LOG");
  ::unsetenv("TF_LOG_PROVIDER");
  InitFromEnvironment();
  EXPECT_EQ(CurrentLevel(), Level::kOff);
}

// 1700000000 seconds after the epoch is 22:13:20 UTC on 14 November 2023. tzset has to follow each
// change of TZ so that the C library takes up the new zone.
TEST(LogTimestampTest, HasSixFractionalDigitsAndTheZone) {
  const auto when =
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) + std::chrono::microseconds(123456);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(FormatTimestamp(when), "2023-11-14T22:13:20.123456Z");
  ::setenv("TZ", "XYZ-05:30", 1);  // POSIX form: 5 h 30 min east of UTC
  ::tzset();
  // 22:13:20 plus 5:30 passes midnight, so the date has to move along with the time.
  EXPECT_EQ(FormatTimestamp(when), "2023-11-15T03:43:20.123456+05:30");
  ::setenv("TZ", "ABC+03", 1);
  ::tzset();
  // POSIX counts hours west of UTC as positive, so "+03" in TZ comes out as -03:00, and 22:13
  // becomes 19:13.
  EXPECT_EQ(FormatTimestamp(when), "2023-11-14T19:13:20.123456-03:00");
  ::unsetenv("TZ");
  ::tzset();
  // With TZ unset the zone is the machine's own, so the shape is checked and not the value.
  EXPECT_THAT(
      FormatTimestamp(std::chrono::system_clock::now()),
      MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}(Z|[+-][0-9]{2}:[0-9]{2})"));
}

TEST(LogEntryTest, IsOneJsonObjectWithTheHostsKeysAndTheFields) {
  const std::vector<Field> fields{{"tf_rpc", std::string_view("ReadResource")},
                                  {"count", std::int64_t{3}},
                                  {"ms", 1.5},
                                  {"ok", true},
                                  {"owned", std::string("text")},
                                  {"@level", std::string_view("error")},  // reserved: dropped
                                  {"", std::string_view("no key")}};
  const std::string line =
      FormatEntry(Level::kDebug, "provider.http", "Sending \"it\"\nnow", fields, std::chrono::system_clock::now());
  // The newline inside the message must be escaped. FormatEntry adds none at the end either,
  // although lines that reach the sink do have one.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto entry = nlohmann::json::parse(line);
  // Still the entry's own level, though a field with the same key said "error".
  EXPECT_EQ(entry["@level"], "debug");
  EXPECT_EQ(entry["@message"], "Sending \"it\"\nnow");
  EXPECT_EQ(entry["@module"], "provider.http");
  EXPECT_TRUE(entry["@timestamp"].is_string());
  EXPECT_EQ(entry["tf_rpc"], "ReadResource");
  EXPECT_EQ(entry["count"], 3);
  EXPECT_EQ(entry["ms"], 1.5);
  EXPECT_EQ(entry["ok"], true);
  EXPECT_EQ(entry["owned"], "text");
  // Four "@" keys plus five of the seven fields. A dropped field that slipped through under
  // another key would be noticed here.
  EXPECT_EQ(entry.size(), 9U);
}

TEST(LogEntryTest, BytesThatAreNotUtf8DoNotBreakTheLine) {
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one
  // of them.
  const std::vector<Field> fields{{"body", std::string_view("a\xff\xfe"
                                                            "b")}};
  const auto entry = nlohmann::json::parse(FormatEntry(Level::kTrace, "m", "x\xc3", fields, {}));
  // The bytes EF BF BD are U+FFFD, the replacement character; \xff and \xfe become one each,
  // between the untouched "a" and "b".
  EXPECT_EQ(entry["body"],
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(entry["@level"], "trace");
}

TEST(LogWriteTest, WritesOnlyEnabledLevels) {
  LogCapture capture(Level::kWarn);
  Write(Level::kTrace, "m", "trace");
  Write(Level::kDebug, "m", "debug");
  Write(Level::kWarn, "m", "warn", {{"k", std::string_view("v")}});
  Write(Level::kError, "m", "error");
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0]["@message"], "warn");
  EXPECT_EQ(entries[0]["k"], "v");
  EXPECT_EQ(entries[1]["@level"], "error");
}

TEST(LogWriteTest, NothingWhenOff) {
  LogCapture capture(Level::kOff);
  Write(Level::kError, "m", "error");
  EXPECT_TRUE(capture.lines.empty());
}

TEST(LogRequestIdTest, IsAFreshUuid) {
  const std::string a = NewRequestID(), b = NewRequestID();
  // The 4 marks a version 4 (random) UUID, and the 8, 9, a or b that opens the fourth group is its
  // variant.
  EXPECT_THAT(a, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_NE(a, b);
}

TEST(RpcLogTest, TraceEntriesForReceivedAndServedWithTypeIdAndDuration) {
  LogCapture capture(Level::kTrace);
  Diagnostics diags;
  // One error against two warnings, so swapped counts would fail.
  diags.AddError("a", "b");
  diags.AddWarning("c", "d");
  diags.AddWarning("e", "f");
  {
    // The scope closes before the entries are read, so anything written on destruction would be
    // counted too.
    tfplugin::internal::RpcLog rpc("ReadDataSource", "zoderavi_labels");
    EXPECT_FALSE(rpc.request_id().empty());
    rpc.Served(diags);
  }
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0]["@message"], "Received request");
  EXPECT_EQ(entries[1]["@message"], "Served request");
  for (const auto& e : entries) {
    EXPECT_EQ(e["@level"], "trace");
    EXPECT_EQ(e["@module"], "sdk.framework");
    EXPECT_EQ(e["tf_rpc"], "ReadDataSource");
    EXPECT_EQ(e["tf_data_source_type"], "zoderavi_labels");
    // Ties the pair together: the second entry must repeat the first one's ID.
    EXPECT_EQ(e["tf_req_id"], entries[0]["tf_req_id"]);
  }
  EXPECT_FALSE(entries[0].contains("tf_req_duration_ms"));
  EXPECT_TRUE(entries[1]["tf_req_duration_ms"].is_number());
  EXPECT_GE(entries[1]["tf_req_duration_ms"].get<double>(), 0.0);
  EXPECT_EQ(entries[1]["diagnostic_error_count"], 1);
  EXPECT_EQ(entries[1]["diagnostic_warning_count"], 2);
}

// The longer names also contain "Resource", so a check for that word alone would file data sources
// and ephemeral resources under tf_resource_type.
TEST(RpcLogTest, TheTypeFieldFollowsTheRpc) {
  EXPECT_EQ(tfplugin::internal::TypeFieldFor("ApplyResourceChange"), "tf_resource_type");
  EXPECT_EQ(tfplugin::internal::TypeFieldFor("ValidateDataResourceConfig"), "tf_data_source_type");
  EXPECT_EQ(tfplugin::internal::TypeFieldFor("ReadDataSource"), "tf_data_source_type");
  EXPECT_EQ(tfplugin::internal::TypeFieldFor("OpenEphemeralResource"), "tf_ephemeral_resource_type");
}

TEST(RpcLogTest, ProviderWideCallsHaveNoTypeField) {
  LogCapture capture(Level::kTrace);
  // The temporary lives until the end of the full expression, so Served still runs on a live
  // object.
  tfplugin::internal::RpcLog("GetProviderSchema", "").Served(Diagnostics());
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_FALSE(entries[1].contains("tf_resource_type"));
  EXPECT_EQ(entries[1]["diagnostic_error_count"], 0);
}

TEST(RpcLogTest, AboveTraceOnlyTheRequestIdIsMade) {
  LogCapture capture(Level::kDebug);
  tfplugin::internal::RpcLog rpc("ReadResource", "zoderavi_server");
  rpc.Served(Diagnostics());
  EXPECT_FALSE(rpc.request_id().empty());  // for the operation's HTTP entries
  EXPECT_TRUE(capture.lines.empty());
}

TEST(RpcLogTest, OffMakesNothing) {
  LogCapture capture(Level::kOff);
  tfplugin::internal::RpcLog rpc("ReadResource", "zoderavi_server");
  // Served also takes a plain error text in place of Diagnostics.
  rpc.Served("boom");
  EXPECT_TRUE(rpc.request_id().empty());
  EXPECT_TRUE(capture.lines.empty());
}

}  // namespace
}  // namespace tfplugin::log
