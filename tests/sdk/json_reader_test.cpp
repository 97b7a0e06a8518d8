/*
 * Holds JsonReader, which walks a JSON text call by call, against ParseJson and nlohmann::json,
 * which build a tree from it. Both sides must accept the same documents, decode strings to the
 * same bytes and sort numbers into the same kinds. A read is a chain of calls on one reader, each
 * going on where the last one stopped. A failure sticks to the reader, so a caller can make its
 * calls and ask Finish or failed at the end.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zoderavi/runtime/json.h"
#include "zoderavi/runtime/json_reader.h"

namespace zoderavi::internal {
namespace {

// Reads the whole document, keeping nothing.
bool ReaderAccepts(const std::string& text) {
  JsonReader r(text);
  // Skip passes over one value and Finish checks that nothing but whitespace follows. For "{}{}"
  // the first value is fine, and it is Finish that refuses the rest.
  r.Skip();
  return r.Finish();
}

TEST(JsonReader, AcceptsWhatTheParserAccepts) {
  // Each text is tried with the reader and with the tree parser; they must
  // agree, as a text the reader refuses is described by the parser.
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      " [ ] ",
      "0",
      "-0",
      "12",
      "-12.5e+3",
      "1E2",
      "0.5",
      "true",
      "false",
      "null",
      "\"\"",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
      "\"\\u00e9\\ud83d\\ude00\"",
      "[1,2,[3,{\"a\":[]}]]",
      "{\"a\":1,\"a\":2}",
      "\xEF\xBB\xBF{}",
      "{\"k\":\"\xff\"}",
      "\"\xc3\xa9\"",
      "\r\n\t{ \"a\" : 1 }\r\n",
      "123456789012345678901234567890",
      "-123456789012345678901234567890",
      "1e-400",
      // not well-formed
      "",
      " ",
      "{",
      "[",
      "]",
      "}",
      "[1,]",
      "{\"a\":1,}",
      "{,}",
      "[,1]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "{\"a\":1 \"b\":2}",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "1e+",
      "+1",
      "0x10",
      "tru",
      "truex",
      "nul",
      "NaN",
      "Infinity",
      "\"abc",
      "\"a\nb\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12g4\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "{} x",
      "{}{}",
      "[1]]",
      "'a'",
      "\xEF\xBB{}",
      "[\"a\"\xff]",
      "\x01",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The second part of the result is the error, which is false when the text parsed. The rows
    // carry no expected answer: the parser's verdict is the expectation.
    const bool parsed = !ParseJson(text).second;
    EXPECT_EQ(ReaderAccepts(text), parsed);
  }
}

TEST(JsonReader, RefusesExcessiveNestingAtTheParsersDepth) {
  // A depth of 2 gives "[[]]".
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 10,001 levels are the most the parser takes (its limit counts the levels
  // around a container), so the reader takes them too.
  EXPECT_TRUE(ReaderAccepts(nested(10001)));
  // 10002 is the first depth refused, and 20000 lies far beyond it.
  for (std::size_t depth : {10002u, 20000u}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(ReaderAccepts(nested(depth)));
    EXPECT_EQ(SyntaxError(nested(depth)).message(), "exceeded max depth");
  }
}

TEST(JsonReader, ReadsStrings) {
  struct Case {
    const char* name;
    std::string json;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", R"("abc")", "abc"},
      {"long plain", "\"" + std::string(100, 'x') + "\"", std::string(100, 'x')},
      {"escapes", R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {"unicode escapes", R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", R"("a\ud800b")",
       "a\xef\xbf\xbd"
       "b"},
      {"lone low surrogate", R"("\udc00")", "\xef\xbf\xbd"},
      {"high surrogate before another escape", R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {"high surrogate before a pair", R"("\ud800\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"utf-8 kept", "\"\xc3\xa9\xe2\x82\xac\"", "\xc3\xa9\xe2\x82\xac"},
      {"bad byte replaced",
       "\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},
      {"each bad byte replaced", "\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"truncated sequence replaced", "\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"escape after a long run", "\"" + std::string(20, 'y') + "\\n" + std::string(20, 'z') + "\"",
       std::string(20, 'y') + "\n" + std::string(20, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonReader r(c.json);
    // Starts filled, to show that ReadString replaces the content and does not append to it.
    std::string out = "previous";
    r.ReadString(out);
    EXPECT_TRUE(r.Finish());
    EXPECT_EQ(out, c.want);
    // The tree parser reads the same text.
    auto [node, err] = ParseJson(c.json);
    ASSERT_FALSE(err);
    EXPECT_EQ(node.get<std::string>(), c.want);
  }
}

TEST(JsonReader, WalksObjectsAndArrays) {
  JsonReader r(R"( {"a" : [1, "x", null, true], "b\u0063": {}, "d": false} )");
  // Peek tells the kind without moving on, so the object still has to be opened.
  EXPECT_EQ(r.Peek(), JsonKind::kObject);
  r.BeginObject();
  std::string_view name;
  ASSERT_TRUE(r.NextMember(name));
  EXPECT_EQ(name, "a");
  r.BeginArray();
  ASSERT_TRUE(r.NextElement());
  // ReadNumber gives the number's text, not its value; ClassifyNumber does the conversion.
  EXPECT_EQ(r.ReadNumber(), "1");
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.Peek(), JsonKind::kString);
  r.Skip();
  ASSERT_TRUE(r.NextElement());
  r.ReadNull();
  ASSERT_TRUE(r.NextElement());
  EXPECT_TRUE(r.ReadBool());
  // The false answer also steps past the closing bracket, so the next call can go on with the
  // outer object.
  EXPECT_FALSE(r.NextElement());
  ASSERT_TRUE(r.NextMember(name));
  EXPECT_EQ(name, "bc");  // escapes in names are decoded
  // A member's value has to be read or skipped before the next member is asked for.
  r.Skip();
  ASSERT_TRUE(r.NextMember(name));
  EXPECT_EQ(name, "d");
  EXPECT_FALSE(r.ReadBool());
  EXPECT_FALSE(r.NextMember(name));
  EXPECT_TRUE(r.Finish());
}

TEST(JsonReader, AFailureStopsEveryLaterCall) {
  JsonReader r(R"([1, x, 2])");
  r.BeginArray();
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.ReadNumber(), "1");
  // True says just that another element is due after the comma; the bad "x" is noticed when Peek
  // looks at it.
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.Peek(), JsonKind::kInvalid);
  EXPECT_TRUE(r.failed());
  // Another element does follow in the text, but a failed reader does not go on to it.
  EXPECT_FALSE(r.NextElement());
  EXPECT_FALSE(r.Finish());
}

TEST(JsonReader, ClassifiesNumbersAsTheParserDoes) {
  // The rows sit on the edges of the 64-bit types. 9223372036854775808 is too big for a signed
  // integer but fits an unsigned one; 18446744073709551616 and -9223372036854775809 fit neither
  // and become floating.
  const std::vector<std::string> numbers = {
      "0",
      "-0",
      "7",
      "-7",
      "9223372036854775807",
      "-9223372036854775808",
      "9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "1.5",
      "1e2",
      "-2.5E-3",
      "1e-400",
  };
  for (const std::string& text : numbers) {
    SCOPED_TRACE(text);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    const JsonNumber n = ClassifyNumber(text);
    EXPECT_TRUE(n.finite);
    switch (n.kind) {
      case JsonNumber::Kind::kInteger:
        // In nlohmann::json, is_number_integer() is true for unsigned numbers too, so these must
        // be ruled out separately.
        ASSERT_TRUE(parsed.is_number_integer() && !parsed.is_number_unsigned());
        EXPECT_EQ(n.integer, parsed.get<std::int64_t>());
        break;
      case JsonNumber::Kind::kUnsigned:
        ASSERT_TRUE(parsed.is_number_unsigned());
        EXPECT_EQ(n.unsigned_, parsed.get<std::uint64_t>());
        break;
      case JsonNumber::Kind::kFloat:
        ASSERT_TRUE(parsed.is_number_float());
        EXPECT_EQ(n.floating, parsed.get<double>());
        break;
    }
  }
  // Beyond the range of a double. These stay out of the list above because nlohmann::json::parse
  // throws on them.
  EXPECT_FALSE(ClassifyNumber("1e400").finite);
  EXPECT_FALSE(ClassifyNumber("-1e400").finite);
}

TEST(JsonReader, ReadsFreeFormValuesAsTheParserDoes) {
  const std::string text =
      R"({"b":[1,-2,18446744073709551615,0.5,"s",null,true,{}],"a":{"x":{"y":[]}},"a":{"z":1},"u":"\u00e9"})";
  JsonReader r(text);
  nlohmann::json value;
  std::string out_of_range;
  // The second argument receives the text of a number too big for a double, and stays empty if
  // there is none.
  r.ReadJson(value, out_of_range);
  EXPECT_TRUE(r.Finish());
  EXPECT_TRUE(out_of_range.empty());
  EXPECT_EQ(value, nlohmann::json(ParseJson(text).first));
  EXPECT_EQ(value["a"], (nlohmann::json{{"z", 1}}));  // the later member wins
  EXPECT_TRUE(value["b"][2].is_number_unsigned());
  EXPECT_TRUE(value["b"][1].is_number_integer());

  JsonReader big(R"({"x":1e400,"y":2})");
  // A number out of range does not fail the read, as the text is well-formed: it is reported by
  // its text, and the member after it is still read.
  big.ReadJson(value, out_of_range);
  EXPECT_TRUE(big.Finish());
  EXPECT_EQ(out_of_range, "1e400");
  EXPECT_EQ(value["y"], 2);
}

// A refused number inside a free-form value (found by fuzzing: the empty view
// it leaves behind reached memcpy without any data).
TEST(JsonReader, AMalformedNumberInAFreeFormValueFailsTheRead) {
  // Each number breaks off where a digit is required: after the point, after the minus sign and
  // after the exponent mark.
  for (const char* text : {R"({"n":[1,2."x"]})", R"({"n":-})", R"({"n":1e})"}) {
    SCOPED_TRACE(text);
    JsonReader r(text);
    nlohmann::json value;
    std::string out_of_range;
    r.ReadJson(value, out_of_range);
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.Finish());
  }
  // An empty view has to be classified without reading any data. It comes out as kUnsigned, so the
  // kind does not show that there was no number.
  EXPECT_EQ(ClassifyNumber(std::string_view()).kind, JsonNumber::Kind::kUnsigned);
}

}  // namespace
}  // namespace zoderavi::internal
