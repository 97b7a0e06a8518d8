// Numbers read and written under a process locale with a decimal comma, as a
// program that calls setlocale(LC_ALL, "de_DE.UTF-8") runs the library.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/comma_locale.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/params.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
// A model whose Title is a number, as formatErrorMessage meets one.
struct NumberedProblem {
  double title = 0;
  double GetTitle() const { return title; }
};

// The checks cover both directions, decoding first and then each writer, because a locale-bound
// conversion could break one and leave the other right.
TEST(CommaDecimalLocaleTest, NumbersReadAndWriteAsInTheCLocale) {
  testsupport::CommaDecimalLocale locale;
  // Without a comma locale on the host the checks below would pass under a point locale and prove
  // nothing, so the test skips and gives the reason.
  if (!locale.available()) GTEST_SKIP() << locale.why_not();

  struct Case {
    const char* name;
    std::string json;
    std::string error;            // empty: decodes
    nlohmann::json want_payload;  // when it decodes
  };
  // The two range rows differ on purpose: 1e-400 underflows to 0.0 and decodes, while 1.5e400
  // overflows and is an error. Error texts must quote the number with its point, as the input
  // spelled it.
  const std::vector<Case> cases = {
      {"fractions", R"({"payload":{"a":1.5,"b":-0.25,"c":7}})", "", {{"a", 1.5}, {"b", -0.25}, {"c", 7}}},
      {"exponents", R"({"payload":{"a":2.5e3,"b":1E-2}})", "", {{"a", 2500.0}, {"b", 0.01}}},
      {"below the smallest double", R"({"payload":{"a":1e-400}})", "", {{"a", 0.0}}},
      {"beyond double range", R"({"payload":{"a":1.5e400}})",
       "json: cannot unmarshal number 1.5e400 into Go struct field DtoJob.payload of type float64", nullptr},
      {"a fraction where a whole number belongs", R"({"attempts":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field DtoJob.attempts of type int32", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<DtoJob> job;
    const Error err = internal::decode(job, c.json, "application/json");
    // Runs for rows that decode too: their expected text is empty, so an unexpected error shows
    // its message here.
    EXPECT_EQ(err.message(), c.error);
    if (c.error.empty()) {
      ASSERT_TRUE(job.has_value());
      EXPECT_EQ(job->GetPayload(), c.want_payload);
    }
  }

  // Writing: JSON bodies, query parameters and error texts.
  DtoJob job;
  job.SetPayload(nlohmann::json{{"ratio", 0.5}, {"big", 1.5e21}});
  EXPECT_EQ(job.MarshalJSON().first, R"({"payload":{"big":1.5e+21,"ratio":0.5}})");
  internal::QueryParams query;
  internal::parameterAddToHeaderOrQuery(query, "ratio", internal::ToParamValue(2.5), "", "");
  EXPECT_EQ(internal::EncodeQuery(query), "ratio=2.5");
  // 0.1f widened to double is about 0.100000001, so "0.1" also requires the shortest digits that
  // identify the float.
  EXPECT_EQ(internal::FormatFloat32(0.1f), "0.1");
  const NumberedProblem problem{1.5};
  // The model's title follows the status line after a space, so 1.5 must not turn into 1,5.
  EXPECT_EQ(internal::formatErrorMessage("400 Bad Request", &problem), "400 Bad Request 1.5");
  auto [stamp, stamp_err] = Timestamp::Parse("2024-05-06T07:08:09.25+02:00");
  ASSERT_THAT(stamp_err, IsOk());
  EXPECT_EQ(stamp.Format().first, "2024-05-06T07:08:09.25+02:00");
}

}  // namespace
}  // namespace zoderavi
