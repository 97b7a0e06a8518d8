/*
 * Runs tables of JSON texts through DecodeJsonState and DecodeJsonValue, which take a text and a
 * type and give back a value with an error text that is empty on success. The state decoder is the
 * lenient one: missing attributes become null and those the type lacks are dropped. The value
 * decoder wants exactly the attributes of the type. Wanted values are built from the same types by
 * the small helpers at the top, and refused input has to come back as a null value beside its
 * error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/codec.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

Type ItemType() { return Type::Object({{"id", Type::String()}, {"status", Type::String()}}); }
// Holds a number, a string and a list of objects, so one type reaches the conversions and the
// nested rules.
Type StateType() {
  return Type::Object({{"bits", Type::Number()}, {"id", Type::String()}, {"items", Type::List(ItemType())}});
}
Value Str(const char* s) { return Value::String(s); }
Value NullStr() { return Value::Null(Type::String()); }
// The result is dereferenced unchecked, so the text has to be a valid decimal. Going through text
// keeps digits a double would lose: 0.1000000000000000000001 would round to the same double as
// 0.1.
Value Decimal(const char* text) { return Value::NumberValue(*Number::FromDecimal(text)); }

struct Case {
  const char* name;
  const char* json;
  Value want;
};

TEST(JsonStateTest, ReadsAttributesByNameKeepingNumbersExact) {
  Type t = StateType();
  auto obj = [&](Value bits, Value id, Value items) {
    return Value::Object(t, {{"bits", std::move(bits)}, {"id", std::move(id)}, {"items", std::move(items)}});
  };
  Value no_items = Value::Null(Type::List(ItemType()));
  // The wanted numbers show that values are compared and not spellings: 2.048e3 equals the integer
  // 2048. 18446744073709551615 is the largest unsigned 64-bit integer and too big for a signed
  // one, hence Decimal there. A number given for a string keeps its text, so 12 becomes "12".
  const std::vector<Case> cases = {
      {"every attribute", R"({"bits":4096,"id":"k1","items":[{"id":"a","status":"ready"}]})",
       obj(Value::Int64(4096), Str("k1"),
           Value::List(ItemType(), {Value::Object(ItemType(), {{"id", Str("a")}, {"status", Str("ready")}})}))},
      {"missing attributes are null", R"({"id":"k1"})", obj(Value::Null(Type::Number()), Str("k1"), no_items)},
      {"members the type lacks are dropped", R"({"id":"k1","old_attribute":{"x":[1,2]},"bits":null})",
       obj(Value::Null(Type::Number()), Str("k1"), no_items)},
      {"nested members dropped and missing ones null", R"({"items":[{"id":"a","gone":true}]})",
       obj(Value::Null(Type::Number()), NullStr(),
           Value::List(ItemType(), {Value::Object(ItemType(), {{"id", Str("a")}, {"status", NullStr()}})}))},
      {"integer beyond 64 bits", R"({"bits":123456789012345678901234567890})",
       obj(Decimal("123456789012345678901234567890"), NullStr(), no_items)},
      {"uint64", R"({"bits":18446744073709551615})", obj(Decimal("18446744073709551615"), NullStr(), no_items)},
      {"precise decimal", R"({"bits":0.1000000000000000000001})",
       obj(Decimal("0.1000000000000000000001"), NullStr(), no_items)},
      {"whole number written with an exponent", R"({"bits":2.048e3})", obj(Value::Int64(2048), NullStr(), no_items)},
      {"number as text", R"({"bits":"3072"})", obj(Value::Int64(3072), NullStr(), no_items)},
      {"number for a string", R"({"id":12})", obj(Value::Null(Type::Number()), Str("12"), no_items)},
      {"empty object", "{}", obj(Value::Null(Type::Number()), NullStr(), no_items)},
      {"null state", "null", Value::Null(t)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [v, err] = DecodeJsonState(c.json, t);
    EXPECT_EQ(err, "");
    EXPECT_EQ(v, c.want);
    // Equality alone does not spell out this rule: what the JSON leaves out is null, never
    // unknown.
    EXPECT_TRUE(v.IsWhollyKnown());
  }
}

// Here "status" has to be written even though it is null; without it the same text is an error, as
// the first case of RefusesBadInput shows.
TEST(JsonValueTest, ObjectsCarryEveryAttributeAndNoOther) {
  Type t = ItemType();
  auto [v, err] = DecodeJsonValue(R"({"id":"a","status":null})", t);
  EXPECT_EQ(err, "");
  EXPECT_EQ(v, Value::Object(t, {{"id", Str("a")}, {"status", NullStr()}}));

  auto [list, list_err] = DecodeJsonValue(R"([1, -2, 3.5])", Type::List(Type::Number()));
  EXPECT_EQ(list_err, "");
  EXPECT_EQ(list, Value::List(Type::Number(), {Value::Int64(1), Value::Int64(-2), Decimal("3.5")}));
}

TEST(JsonCodecTest, RefusesBadInput) {
  struct ErrorCase {
    const char* name;
    // True runs the case through DecodeJsonState, false through DecodeJsonValue.
    bool state;
    Type type;
    const char* json;
    const char* error;  // the whole text, or its start when it ends in "..."
  };
  // The brackets are balanced, so the text is valid JSON and only its depth can be refused. The
  // cases keep a pointer into this string, so it has to outlive them.
  std::string deep(1000, '[');
  deep += std::string(1000, ']');
  // Errors name the place where one is known, such as items[0] for the first element. The range
  // limit is that of a double, about 1.8e308, so 1e400 is refused while the thirty-digit integer
  // in the test above passes.
  const std::vector<ErrorCase> cases = {
      {"missing attribute", false, ItemType(), R"({"id":"a"})", R"(missing attribute "status")"},
      {"extra attribute", false, ItemType(), R"({"id":"a","status":null,"x":1})", R"(unsupported attribute "x")"},
      {"nested missing attribute", false, Type::Object({{"items", Type::List(ItemType())}}),
       R"({"items":[{"id":"a"}]})", R"(items[0]: missing attribute "status")"},
      {"duplicate attribute", true, ItemType(), R"({"id":"a","id":"b"})", R"(duplicate attribute "id")"},
      {"object for a string", true, StateType(), R"({"id":{}})", "id: string required, got JSON object"},
      {"string that is not a number", true, StateType(), R"({"bits":"many"})", "bits: invalid number text"},
      {"array for the state", true, StateType(), "[]", "object required, got JSON array"},
      {"not JSON", true, StateType(), "{\"id\":", "invalid JSON at byte ..."},
      {"empty", true, StateType(), "", "invalid JSON at byte ..."},
      {"trailing text", false, ItemType(), R"({"id":"a","status":"b"} x)", "invalid JSON at byte ..."},
      {"nested too deeply", false, Type::List(Type::String()), deep.c_str(), "JSON nested too deeply"},
      {"beyond double range", true, StateType(), R"({"bits":1e400})",
       "the number 1e400 is beyond the range of a double-precision number"},
      {"below double range", true, StateType(), R"({"bits":-2.5e999})",
       "the number -2.5e999 is beyond the range of a double-precision number"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [v, err] = c.state ? DecodeJsonState(c.json, c.type) : DecodeJsonValue(c.json, c.type);
    std::string expected = c.error;
    if (expected.ends_with("...")) {
      // Drops the three dots and compares the start, which leaves the byte position and what
      // follows it open.
      EXPECT_THAT(err, ::testing::StartsWith(expected.substr(0, expected.size() - 3)));
    } else {
      EXPECT_EQ(err, expected);
    }
    EXPECT_TRUE(v.IsNull());
  }
}

}  // namespace
}  // namespace tfplugin
