/*
 * Drives a pull-style JSON reader over literal texts and checks what it takes, what it refuses,
 * and what it hands back. The syntax tests go through ReadAll, which skips one value and then asks
 * Finish whether the text ended there; the others call the reader step by step, in the order of
 * the document, because each call carries on where the one before it stopped. A failure stays in
 * the reader, so it can be asked for at the end. Where a second opinion exists, for number kinds
 * and free-form values, nlohmann::json parses the same text and the results must agree.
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

// Reads the whole document, keeping nothing; the error when it is not JSON.
Error ReadAll(const std::string& text, std::size_t* at = nullptr) {
  JsonReader r(text);
  // Skip takes only the first value. What follows it is left for Finish to refuse, which is how
  // "{} x" gets its "after top-level value" error.
  r.Skip();
  const bool whole = r.Finish();
  if (at != nullptr) *at = r.failed_at();
  // Finish's answer and the stored error must agree, so every text passed through here checks that
  // pair as well.
  EXPECT_EQ(whole, !r.SyntaxError()) << text;
  return r.SyntaxError();
}

// Accepting is wider than it may seem: a leading byte order mark, a repeated member name and a raw
// 0xFF byte in a string all pass. So do 1e400 and integers of thirty digits, since only the
// grammar of a number is checked here and not its range.
TEST(JsonReader, AcceptsWellFormedJson) {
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
      "1e400",
      // Lone halves of UTF-16 pairs read as U+FFFD.
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadAll(text));
  }
}

// A text that is not JSON is refused with the first byte at fault, what was
// looked for there, and the byte's offset.
TEST(JsonReader, SaysWhereAndWhyATextIsNotJson) {
  // `at` counts bytes from 0. For a text that ends too early it is the text's length, so "[1,2"
  // gives 4.
  struct Case {
    std::string text;
    std::string want;
    std::size_t at;
  };
  // The offsets show how far the reader gets before it objects. In "01" the 0 is already a whole
  // number, so the 1 at offset 1 counts as something after the value. In {"a":1,} the comma
  // promises another member, so the brace at offset 7 is refused as a key. Two bytes of a byte
  // order mark are not skipped, and the first of them is reported at offset 0.
  const std::vector<Case> cases = {
      {"x", "invalid character 'x' looking for beginning of value", 0},
      {"", "unexpected end of JSON input", 0},
      {"   ", "unexpected end of JSON input", 3},
      {"{", "unexpected end of JSON input", 1},
      {"[1,2", "unexpected end of JSON input", 4},
      {"{\"a\":1", "unexpected end of JSON input", 6},
      {"\"abc", "unexpected end of JSON input", 4},
      {"{} x", "invalid character 'x' after top-level value", 3},
      {"{}{}", "invalid character '{' after top-level value", 2},
      {"01", "invalid character '1' after top-level value", 1},
      {"truex", "invalid character 'x' after top-level value", 4},
      {"{\"a\" 1}", "invalid character '1' after object key", 5},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair", 7},
      {"[1 2]", "invalid character '2' after array element", 3},
      {"{1:2}", "invalid character '1' looking for beginning of object key string", 1},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string", 7},
      {"[1,]", "invalid character ']' looking for beginning of value", 3},
      {"{\"a\":}", "invalid character '}' looking for beginning of value", 5},
      {"\"a\nb\"", "invalid character '\\n' in string literal", 2},
      {"\"\\x\"", "invalid character 'x' in string escape code", 2},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape", 5},
      {"-x", "invalid character 'x' in numeric literal", 1},
      {"1.x", "invalid character 'x' after decimal point in numeric literal", 2},
      {"1ex", "invalid character 'x' in exponent of numeric literal", 2},
      {"1.", "unexpected end of JSON input", 2},
      {"tx", "invalid character 'x' in literal true (expecting 'r')", 1},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')", 3},
      {"fals", "unexpected end of JSON input", 4},
      {"+1", "invalid character '+' looking for beginning of value", 0},
      {"NaN", "invalid character 'N' looking for beginning of value", 0},
      {"'a'", "invalid character '\\'' looking for beginning of value", 0},
      {"\\", "invalid character '\\\\' looking for beginning of value", 0},
      {"\x01", "invalid character '\\x01' looking for beginning of value", 0},
      // A byte beyond ASCII is named as the character of its number.
      {"[\"a\"\xff]", "invalid character '\xc3\xbf' after array element", 4},
      {"\xEF\xBB{}", "invalid character '\xc3\xaf' looking for beginning of value", 0},
      {"[\x85]", "invalid character '\\u0085' looking for beginning of value", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t at = 0;
    EXPECT_EQ(ReadAll(c.text, &at).message(), c.want);
    EXPECT_EQ(at, c.at);
  }
}

TEST(JsonReader, RefusesExcessiveNesting) {
  // Every bracket is closed again, so the text is well-formed at any depth and only the depth
  // limit can refuse it.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 10,001 levels are the most it takes, so that no walk over a document
  // exhausts the stack.
  EXPECT_FALSE(ReadAll(nested(10001)));
  // 10,002 is the first depth refused, one above the last accepted; 20,000 lies well past it.
  for (std::size_t depth : {10002u, 20000u}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(ReadAll(nested(depth)).message(), "exceeded max depth");
  }
}

// Numbers beyond double range cost only their own bytes, however many and
// however long the others: a long document is read once.
TEST(JsonReader, ManyNumbersBeyondDoubleRangeBesideALongOneAreReadOnce) {
  // The array is left open so that it can be ended in two ways below. No time is measured: going
  // over the 100,000-digit number again for each of the 20,000 short ones would take some two
  // billion byte steps, and the test would show it by running very long.
  std::string text = "[0." + std::string(100000, '0') + "1";
  for (int i = 0; i < 20000; ++i) text += ",1e400";
  EXPECT_FALSE(ReadAll(text + "]"));
  // The bad element comes last, so its error proves that the reader got past all the numbers
  // before it.
  EXPECT_EQ(ReadAll(text + ",x]").message(), "invalid character 'x' looking for beginning of value");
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
    // The old content must be gone afterwards: ReadString replaces the string and does not append
    // to it.
    std::string out = "previous";
    r.ReadString(out);
    EXPECT_TRUE(r.Finish());
    EXPECT_EQ(out, c.want);
  }
}

// Every member or element announced by a true result has its value read or skipped before the next
// one is asked for.
TEST(JsonReader, WalksObjectsAndArrays) {
  JsonReader r(R"( {"a" : [1, "x", null, true], "b\u0063": {}, "d": false} )");
  // Peek only looks. The object is still there for BeginObject to open.
  EXPECT_EQ(r.Peek(), JsonKind::kObject);
  r.BeginObject();
  std::string_view name;
  ASSERT_TRUE(r.NextMember(name));
  EXPECT_EQ(name, "a");
  r.BeginArray();
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.ReadNumber(), "1");
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.Peek(), JsonKind::kString);
  r.Skip();
  ASSERT_TRUE(r.NextElement());
  r.ReadNull();
  ASSERT_TRUE(r.NextElement());
  EXPECT_TRUE(r.ReadBool());
  // The false result also steps over the closing bracket, so the next NextMember goes on in the
  // enclosing object.
  EXPECT_FALSE(r.NextElement());
  ASSERT_TRUE(r.NextMember(name));
  EXPECT_EQ(name, "bc");  // escapes in names are decoded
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
  // True only means that an element is due. The x is found when Peek looks at the value, which is
  // where the failure begins.
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.Peek(), JsonKind::kInvalid);
  EXPECT_TRUE(r.failed());
  // A 2 still follows in the text, but after a failure the answer is false, so a loop over
  // elements ends by itself.
  EXPECT_FALSE(r.NextElement());
  EXPECT_FALSE(r.Finish());
}

// The list sits on the borders between the kinds: negative integers down to -9223372036854775808
// are signed, those from 0 to 18446744073709551615 unsigned, and one step beyond either end is a
// float. 1e-400 underflows to zero and still counts as finite.
TEST(JsonReader, ClassifiesNumbersAsTheParserDoes) {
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
        // nlohmann's is_number_integer is true for unsigned values too, so the second condition is
        // needed to pin the signed kind.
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
  // These two stay out of the loop because nlohmann::json::parse throws on a number too large for
  // a double.
  EXPECT_FALSE(ClassifyNumber("1e400").finite);
  EXPECT_FALSE(ClassifyNumber("-1e400").finite);
}

TEST(JsonReader, ReadsFreeFormValuesAsTheTreeParserDoes) {
  const std::string text =
      R"({"b":[1,-2,18446744073709551615,0.5,"s",null,true,{}],"a":{"x":{"y":[]}},"a":{"z":1},"u":"\u00e9"})";
  JsonReader r(text);
  nlohmann::json value;
  std::string out_of_range;
  r.ReadJson(value, out_of_range);
  EXPECT_TRUE(r.Finish());
  EXPECT_TRUE(out_of_range.empty());
  EXPECT_EQ(value, nlohmann::json::parse(text));
  // The second "a" replaces the first as a whole; the two objects are not merged, so no "x"
  // remains.
  EXPECT_EQ(value["a"], (nlohmann::json{{"z", 1}}));  // the later member wins
  // nlohmann compares numbers across kinds by value, so the equality above would not notice a
  // wrong kind.
  EXPECT_TRUE(value["b"][2].is_number_unsigned());
  EXPECT_TRUE(value["b"][1].is_number_integer());

  JsonReader big(R"({"x":1e400,"y":2})");
  big.ReadJson(value, out_of_range);
  EXPECT_TRUE(big.Finish());
  // A number beyond double range is no syntax error: its text is reported through out_of_range,
  // the read goes on to "y", and Finish still succeeds.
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
  // A default string_view has no data pointer at all, so classifying it must not touch any bytes.
  EXPECT_EQ(ClassifyNumber(std::string_view()).kind, JsonNumber::Kind::kUnsigned);
}

}  // namespace
}  // namespace zoderavi::internal
