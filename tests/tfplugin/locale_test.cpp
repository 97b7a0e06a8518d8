// The framework's numbers under a process locale with a decimal comma: the
// plugin runs in whatever locale its host gave it, should anything switch to it.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/log.h"
#include "tests/support/comma_locale.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

TEST(CommaDecimalLocaleTest, NumbersReadAndWriteAsInTheCLocale) {
  testsupport::CommaDecimalLocale locale;
  // Without the comma locale the checks below would prove nothing about the comma, so the test is
  // skipped with the reason given.
  if (!locale.available()) GTEST_SKIP() << locale.why_not();

  struct Case {
    const char* json;
    const char* want;
  };
  // A reader that follows the process locale, as strtod does, would stop at the point and take
  // "1.5" for 1.
  const std::vector<Case> cases = {{"1.5", "1.5"}, {"-2.5e3", "-2500"}, {"0.125", "0.125"}, {"7", "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto [value, err] = DecodeJsonValue(c.json, Type::Number());
    ASSERT_EQ(err, "");
    EXPECT_EQ(value, Value::NumberValue(*Number::FromDecimal(c.want)));
  }
  auto [state, state_err] = DecodeJsonState(R"({"ratio":0.75})", Type::Object({{"ratio", Type::Number()}}));
  ASSERT_EQ(state_err, "");
  EXPECT_EQ(state, Value::Object(Type::Object({{"ratio", Type::Number()}}),
                                 {{"ratio", Value::NumberValue(*Number::FromDecimal("0.75"))}}));
  // The wanted values above are parsed by FromDecimal under the same locale, so this one is held
  // against a compiled literal that no locale can alter.
  EXPECT_EQ(Number::FromDecimal("1.5")->ToDouble(), 1.5);

  const std::vector<log::Field> fields = {{"tf_http_duration_ms", 1.5}};
  // Written with a comma, the field would read 1,5 and break the JSON entry.
  EXPECT_THAT(log::FormatEntry(log::Level::kDebug, "provider", "m", fields, std::chrono::system_clock::now()),
              ::testing::HasSubstr(R"("tf_http_duration_ms":1.5)"));
}

}  // namespace
}  // namespace tfplugin
