/*
 * Pins the exact bytes of the JSON writer and the rules for moving models to and from JSON.
 * EncodeJson and QuoteJsonString are compared with literal texts; the sample models then go out
 * through MarshalJSON and ToMap and come back through UnmarshalJSON. An error does not undo the
 * rest of the work in either direction, so the tests look at both the error and the fields that
 * were still handled.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/sample_models.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {
namespace {

using testsupport::IsOk;
using testsupport::SampleChild;
using testsupport::SampleModel;
using testsupport::SampleStatus;

struct WriteCase {
  const char* name;
  nlohmann::json value;
  std::string want;
};

TEST(EncodeJson, WritesCompactSortedAndEscaped) {
  // In nlohmann's brace lists, a list made up of pairs that begin with a string becomes an object
  // and other lists become arrays, which is why {1, "x", nullptr, true} is an array. The control
  // character case gives its length, 3, because the string would otherwise end at its zero byte.
  // Floats are written in fixed form from 1e-6 up to, but not including, 1e21, and with an
  // exponent outside that range; the exponent has no leading zero, so 1e-7 and not 1e-07.
  const std::vector<WriteCase> cases = {
      {"empty object", nlohmann::json::object(), "{}"},
      {"keys in byte order",
       {{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}},
       "{\"B\":3,\"a\":2,\"b\":1,\"\xc3\xa9\":4}"},
      {"nested and arrays",
       {{"z", {1, "x", nullptr, true}}, {"a", {{"d", false}, {"c", nlohmann::json::array()}}}},
       "{\"a\":{\"c\":[],\"d\":false},\"z\":[1,\"x\",null,true]}"},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"newline return tab", "\n\r\t", "\"\\n\\r\\t\""},
      {"backspace and form feed", "\b\f", "\"\\b\\f\""},
      {"other control characters", std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001f\\u0000\""},
      {"html characters", "<a href=\"x\">&</a>", "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\""},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "\"a\\u2028b\\u2029\""},
      {"valid multi-byte kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"DEL kept", "\x7f", "\"\x7f\""},
      {"invalid byte", "a\xffz", "\"a\\ufffdz\""},
      {"truncated sequence, each byte", "\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"overlong form", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"escaped key", {{"<k>", 1}}, "{\"\\u003ck\\u003e\":1}"},
      {"negative integer", -42, "-42"},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {"float integral", 3.0, "3"},
      {"float fraction", 0.1, "0.1"},
      {"float shortest", 1.0 / 3, "0.3333333333333333"},
      {"float 1e20 fixed", 1e20, "100000000000000000000"},
      {"float 1e21 exponent", 1e21, "1e+21"},
      {"float 1e-6 fixed", 1e-6, "0.000001"},
      {"float 1e-7 cleaned", 1e-7, "1e-7"},
      {"float negative small", -1.5e-10, "-1.5e-10"},
      {"float large", 1.2345e300, "1.2345e+300"},
      {"negative zero", -0.0, "-0"},
      {"infinity has no JSON form", std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJson(c.value), c.want);
  }
}

TEST(EncodeJson, WritesAnyDepthWithoutRecursion) {
  // Far deeper than any stack holds one frame per level for: [{"a":[{"a":...}]}].
  constexpr int kPairs = 100000;
  nlohmann::json root = nlohmann::json::array();
  // Points to the array that the next object goes into. Each array gets exactly one element, so
  // nothing is moved later and the pointer stays good.
  nlohmann::json* at = &root;
  for (int i = 0; i < kPairs; ++i) {
    at->push_back(nlohmann::json::object());
    nlohmann::json& object = at->back();
    // The last object holds 7 in place of another array, which ends the chain. With two pairs the
    // result would be [{"a":[{"a":7}]}]; with 100,000 it is 200,000 levels deep.
    object["a"] = i + 1 < kPairs ? nlohmann::json::array() : nlohmann::json(7);
    at = &object["a"];
  }
  // The expected text is put together from flat repeats, so the check needs no recursion of its
  // own.
  std::string want;
  for (int i = 0; i < kPairs; ++i) want += "[{\"a\":";
  want += "7";
  for (int i = 0; i < kPairs; ++i) want += "}]";
  EXPECT_EQ(EncodeJson(root), want);
}

// The result includes the surrounding quotes and follows the same escapes as EncodeJson, the HTML
// characters among them.
TEST(QuoteJsonString, QuotesAsTheWriter) {
  EXPECT_EQ(QuoteJsonString("a<b>\"\n"), "\"a\\u003cb\\u003e\\\"\\n\"");
  EXPECT_EQ(QuoteJsonString(""), "\"\"");
}

// Being set decides what is written, not the value: an empty string, false and an empty object all
// appear, while a model with nothing set gives {}.
TEST(PutField, WritesPresentPropertiesOnly) {
  SampleModel m;
  EXPECT_EQ(m.MarshalJSON().first, "{}");
  m.id = "";
  m.total = -7;
  m.enabled = false;
  m.payload = nlohmann::json::object();
  m.tags = std::vector<std::string>{"a", "b"};
  SampleChild named;
  named.SetName("n");
  // The first child has nothing set and is still written, as {}, so the list keeps its length and
  // order.
  m.children = std::vector<SampleChild>{SampleChild{}, named};
  m.status = SampleStatus("anything");  // written unchecked
  auto [text, err] = m.MarshalJSON();
  ASSERT_THAT(err, IsOk());
  EXPECT_EQ(text,
            "{\"children\":[{},{\"name\":\"n\"}],\"enabled\":false,\"id\":\"\",\"payload\":{},\"status\":\"anything\","
            "\"tags\":[\"a\",\"b\"],\"total\":-7}");
}

// Covers both outcomes of formatting: a time that can be written, which loses the trailing zero of
// its fraction (.120 becomes .12), and one that cannot.
TEST(PutField, TimestampFormatFailureIsKept) {
  SampleModel m;
  m.id = "x";
  auto [ts, parse_err] = Timestamp::Parse("2024-05-06T07:08:09.120Z");
  ASSERT_FALSE(parse_err);
  m.created_at = ts;
  EXPECT_EQ(m.MarshalJSON().first, "{\"created_at\":\"2024-05-06T07:08:09.12Z\",\"id\":\"x\"}");

  Timestamp far = ts;
  // 10,000 years are exactly 25 Gregorian cycles of 400 years, so the date moves from 2024 to the
  // same day in 12024, beyond the last year that can be written.
  far.seconds += std::chrono::years(10000);
  m.created_at = far;
  auto [map, err] = m.ToMap();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Timestamp.Format: year outside of range [0,9999]");
  // The failing field is left out and the others are still there, so a caller must look at the
  // error and not judge by the map.
  EXPECT_FALSE(map.contains("created_at"));
  EXPECT_EQ(map["id"], "x");
}

TEST(UnmarshalJSON, InvalidUtf8InStringsReadsAsReplacement) {
  SampleModel m;
  ASSERT_FALSE(m.UnmarshalJSON("{\"id\":\"a\xff\"}"));
  EXPECT_EQ(m.id, "a\xef\xbf\xbd");
}

TEST(DecodeField, ReadsModels) {
  // `want` is compared even when an error is expected, since what was decoded besides the faulty
  // member is part of the behaviour.
  struct Case {
    const char* name;
    std::string json;
    SampleModel want;
    std::string error;  // empty: no error
  };
  // Builds an expected model from a function that sets only the fields that matter, so that each
  // case stays a single expression.
  auto with = [](auto set) {
    SampleModel m;
    set(m);
    return m;
  };
  // A key that matches a property exactly goes to that property; otherwise letter case is ignored
  // and the first property that fits takes it. Members are applied in document order, so of TOTAL,
  // total and Total the last one wins, even over the exact spelling. An int32 accepts only an
  // integer literal: 1e2 is refused although it equals 100, and the message shows it as 100. With
  // several errors the first is reported.
  const std::vector<Case> cases = {
      {"all scalars", R"({"id":"a","total":-5,"enabled":true,"tags":["x","y"],"status":"queued"})",
       with([](SampleModel& m) {
         m.id = "a";
         m.total = -5;
         m.enabled = true;
         m.tags = std::vector<std::string>{"x", "y"};
         m.status = SampleStatus("queued");
       }),
       ""},
      {"case-insensitive match", R"({"TOTAL":3,"Enabled":false})", with([](SampleModel& m) {
         m.total = 3;
         m.enabled = false;
       }),
       ""},
      {"exact match preferred", R"({"ID":"upper","id":"lower"})", with([](SampleModel& m) {
         // id and Id are separate properties, and each takes the key spelled like it.
         m.Id = "upper";
         m.id = "lower";
       }),
       ""},
      {"folded match goes to the first key", R"({"Id":"x"})", with([](SampleModel& m) { m.id = "x"; }), ""},
      {"duplicate: later wins", R"({"total":1,"total":2})", with([](SampleModel& m) { m.total = 2; }), ""},
      {"case variants in document order", R"({"TOTAL":1,"total":2,"Total":3})",
       with([](SampleModel& m) { m.total = 3; }), ""},
      {"null leaves absent", R"({"id":null,"child":null,"tags":null,"status":null})", SampleModel{}, ""},
      {"null after a value clears it", R"({"id":"x","id":null})", SampleModel{}, ""},
      {"unknown members ignored", R"({"other":{"deep":[1]},"id":"k"})", with([](SampleModel& m) { m.id = "k"; }), ""},
      {"wrong type: first error, other members decoded", R"({"id":5,"total":"x","enabled":true})",
       with([](SampleModel& m) { m.enabled = true; }),
       "json: cannot unmarshal number into Go struct field SampleModel.id of type string"},
      {"int32 too large", R"({"total":3000000000,"id":"a"})", with([](SampleModel& m) { m.id = "a"; }),
       "json: cannot unmarshal number 3000000000 into Go struct field SampleModel.total of type int32"},
      {"int32 too small", R"({"total":-2147483649})", SampleModel{},
       "json: cannot unmarshal number -2147483649 into Go struct field SampleModel.total of type int32"},
      {"int32 limits", R"({"total":-2147483648})", with([](SampleModel& m) { m.total = -2147483648; }), ""},
      {"int32 fraction", R"({"total":1.5})", SampleModel{},
       "json: cannot unmarshal number 1.5 into Go struct field SampleModel.total of type int32"},
      {"int32 exponent", R"({"total":1e2})", SampleModel{},
       "json: cannot unmarshal number 100 into Go struct field SampleModel.total of type int32"},
      {"bool from string", R"({"enabled":"true"})", SampleModel{},
       "json: cannot unmarshal string into Go struct field SampleModel.enabled of type bool"},
      {"list of wrong type", R"({"tags":"x"})", SampleModel{},
       "json: cannot unmarshal string into Go struct field SampleModel.tags of type []string"},
      {"list element of wrong type", R"({"tags":["a",1,"c"]})", with([](SampleModel& m) {
         // The refused element leaves an empty string in its place, so "c" keeps its index.
         m.tags = std::vector<std::string>{"a", "", "c"};
       }),
       "json: cannot unmarshal number into Go struct field SampleModel.tags of type string"},
      {"nested model", R"({"child":{"name":"c","count":2}})", with([](SampleModel& m) {
         SampleChild c;
         c.SetName("c");
         c.SetCount(2);
         m.child = c;
       }),
       ""},
      {"nested model of wrong type", R"({"child":[1]})", SampleModel{},
       "json: cannot unmarshal array into Go struct field SampleModel.child of type SampleChild"},
      {"error inside nested model names it", R"({"child":{"name":1,"count":4}})", with([](SampleModel& m) {
         // Only the name is refused. The child is still set with its count, and the error names
         // SampleChild, the model that holds the field.
         SampleChild c;
         c.SetCount(4);
         m.child = c;
       }),
       "json: cannot unmarshal number into Go struct field SampleChild.name of type string"},
      {"enum refused, left absent", R"({"status":"paused","id":"j"})", with([](SampleModel& m) { m.id = "j"; }),
       "paused is not a valid SampleStatus"},
      {"free-form must be an object", R"({"payload":[1]})", SampleModel{},
       "json: cannot unmarshal array into Go struct field SampleModel.payload of type map[string]interface {}"},
      {"timestamp", R"({"created_at":"2024-01-02T03:04:05Z"})",
       with([](SampleModel& m) { m.created_at = Timestamp::Parse("2024-01-02T03:04:05Z").first; }), ""},
      {"timestamp not RFC 3339", R"({"created_at":"yesterday"})", SampleModel{},
       "parsing time \"yesterday\": not an RFC 3339 date-time"},
      {"not an object", R"([1,2])", SampleModel{}, "json: cannot unmarshal array into Go value of type SampleModel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleModel got;
    Error err = got.UnmarshalJSON(c.json);
    // Without an error the message is empty, so this one comparison serves both kinds of case.
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(got, c.want);
  }
}

// 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through one
// would turn it into 9007199254740992. The other two large integers lie at the far ends of the
// 64-bit ranges.
TEST(DecodeField, FreeFormKeepsLargeIntegersExactly) {
  const std::string body =
      R"({"payload":{"big":9007199254740993,"huge":18446744073709551615,"neg":-9223372036854775807,"f":0.5,"s":"<"}})";
  SampleModel m;
  ASSERT_FALSE(m.UnmarshalJSON(body));
  ASSERT_TRUE(m.payload.has_value());
  EXPECT_EQ((*m.payload)["big"].get<std::int64_t>(), 9007199254740993LL);
  // The way back sorts the keys and escapes "<", but every digit of the integers survives.
  EXPECT_EQ(m.MarshalJSON().first,
            R"({"payload":{"big":9007199254740993,"f":0.5,"huge":18446744073709551615,"neg":-9223372036854775807,)"
            R"("s":"\u003c"}})");
}

}  // namespace
}  // namespace zoderavi::internal
