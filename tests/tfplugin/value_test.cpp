/*
 * Covers the value layer: types, exact decimal numbers, typed values and attribute paths. A type
 * fixes the attributes of an object and their sorted order, and values built from it follow that
 * order whatever order they were given in. A value is null, unknown or known, and the state counts
 * in equality and when attributes are read. Most tests are tables of cases, with the case name or
 * text traced so that a failure points at its row.
 */
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/tfplugin/path.h"
#include "internal/tfplugin/value.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

// Given with name first on purpose. The type sorts its attributes, so id is at position 0 and name
// at position 1, which the ordering tests below depend on.
Type ItemType() { return Type::Object({{"name", Type::String()}, {"id", Type::String()}}); }

TEST(TypeTest, JsonTypeAndFriendlyName) {
  struct Case {
    const char* name;
    Type type;
    const char* json;
    const char* friendly;
  };
  // The JSON form spells out an object's attributes, while the friendly name stops at "object",
  // also inside a list.
  const std::vector<Case> cases = {
      {"string", Type::String(), R"("string")", "string"},
      {"number", Type::Number(), R"("number")", "number"},
      {"bool", Type::Bool(), R"("bool")", "bool"},
      {"list", Type::List(Type::String()), R"(["list","string"])", "list of string"},
      {"object sorted by name", ItemType(), R"(["object",{"id":"string","name":"string"}])", "object"},
      {"list of objects", Type::List(ItemType()), R"(["list",["object",{"id":"string","name":"string"}]])",
       "list of object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type.JsonType(), c.json);
    EXPECT_EQ(c.type.FriendlyName(), c.friendly);
  }
}

TEST(TypeTest, ObjectsCompareByAttributesWhateverTheOrderGiven) {
  Type a = Type::Object({{"b", Type::Number()}, {"a", Type::String()}});
  Type b = Type::Object({{"a", Type::String()}, {"b", Type::Number()}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.attributes().front().first, "a");
  // Guards the dereference on the next line, as attribute() answers null for a name the type
  // lacks.
  ASSERT_NE(a.attribute("b"), nullptr);
  EXPECT_EQ(*a.attribute("b"), Type::Number());
  EXPECT_EQ(a.attribute("c"), nullptr);
  EXPECT_FALSE(a == Type::Object({{"a", Type::String()}, {"b", Type::String()}}));
  EXPECT_FALSE(Type::List(Type::String()) == Type::List(Type::Number()));
  // A type that is not a list answers a dynamic element instead of failing.
  EXPECT_EQ(Type::String().element().kind(), Type::Kind::kDynamic);
}

// Whether a number counts as an int64 depends on its value and not its spelling, and String()
// gives one form for equal inputs: "2500e-2" is 25 and prints as "25".
TEST(NumberTest, DecimalTextIsCanonical) {
  struct Case {
    const char* text;
    bool is_int;
    std::int64_t int_value;
    const char* string;
  };
  // The two rows at the int64 limits are integers; one step past the maximum is not, yet its
  // digits are kept exactly. 1.5e400 is beyond the range of a double and is still held. Where
  // is_int is false, int_value is a filler that is not checked.
  const std::vector<Case> cases = {
      {"0", true, 0, "0"},
      {"-0", true, 0, "0"},
      {"42", true, 42, "42"},
      {"-17", true, -17, "-17"},
      {"1.0", true, 1, "1"},
      {"1e3", true, 1000, "1000"},
      {"2500e-2", true, 25, "25"},
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"9223372036854775808", false, 0, "9223372036854775808"},
      {"18446744073709551616", false, 0, "18446744073709551616"},
      {"1.50", false, 0, "1.5"},
      {"-0.25", false, 0, "-0.25"},
      {"0.000123", false, 0, "0.000123"},
      {"12345678901234567890.123456789", false, 0, "12345678901234567890.123456789"},
      {"1e-30", false, 0, "1e-30"},
      {"1.5e400", false, 0, "1.5e400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Number> n = Number::FromDecimal(c.text);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->is_int64(), c.is_int);
    // int64() is asked for only when the number has said it fits.
    if (c.is_int) {
      EXPECT_EQ(n->int64(), c.int_value);
    }
    EXPECT_EQ(n->String(), c.string);
  }
}

// The whole text must be a number: spaces on either side, hex and an exponent without digits are
// refused. 1e999999999 is well formed but refused too, so exponents are limited somewhere above
// the 400 accepted in the test before.
TEST(NumberTest, RejectsTextThatIsNotANumber) {
  for (const char* text : {"", "-", "abc", "1.2.3", "1e", "0x10", "1 ", " 1", "1e999999999", "."}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Number::FromDecimal(text).has_value());
  }
}

// A double converts to the exact decimal it stands for, not to the shortest text that reads back.
// 0.1 has no finite binary form, hence the long expansion, while 0.5 is exact. Infinity and NaN
// have no decimal and give no number.
TEST(NumberTest, FromDoubleKeepsTheExactValue) {
  EXPECT_EQ(Number::FromDouble(3.0), Number(3));
  EXPECT_EQ(Number::FromDouble(-2.0), Number(-2));
  EXPECT_EQ(Number::FromDouble(0.5)->String(), "0.5");
  EXPECT_EQ(Number::FromDouble(0.1)->String(), "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(Number::FromDouble(0.1)->ToDouble(), 0.1);
  EXPECT_EQ(Number::FromDouble(1e300)->ToDouble(), 1e300);
  EXPECT_FALSE(Number::FromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Number::FromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
}

// Trailing zeros and the way a number was made play no part in equality.
TEST(NumberTest, EqualityIsNumeric) {
  EXPECT_EQ(*Number::FromDecimal("5.000"), Number(5));
  EXPECT_EQ(*Number::FromDecimal("0.50"), *Number::FromDouble(0.5));
  EXPECT_FALSE(*Number::FromDecimal("0.5") == *Number::FromDecimal("0.51"));
  EXPECT_FALSE(Number(1) == Number(2));
}

TEST(ValueTest, StatesAndAccessors) {
  Value null = Value::Null(Type::String());
  Value unknown = Value::Unknown(Type::String());
  Value known = Value::String("x");
  EXPECT_TRUE(null.IsNull());
  EXPECT_TRUE(unknown.IsUnknown());
  EXPECT_TRUE(known.IsKnown());
  EXPECT_EQ(known.AsString(), "x");
  EXPECT_EQ(Value::Int64(7).AsNumber(), Number(7));
  EXPECT_TRUE(Value::Bool(true).AsBool());
  // Accessors of the wrong kind answer empty values rather than failing.
  EXPECT_EQ(null.AsString(), "");
  EXPECT_TRUE(known.AsList().empty());
  EXPECT_TRUE(known.AsObject().empty());
}

TEST(ValueTest, LongStringsAreSharedByCopiesAndCompareByText) {
  const std::string text(5000, 't');
  const Value a = Value::String(text);
  const Value copy = a;  // NOLINT: the copy is the point
  // Has to be an assertion: if both pointers were null, the next comparison would pass without any
  // sharing.
  ASSERT_NE(a.SharedString(), nullptr);
  EXPECT_EQ(copy.SharedString(), a.SharedString());
  EXPECT_EQ(copy.AsString(), text);
  EXPECT_EQ(Value::String(text), a);  // another storage, the same text
  EXPECT_NE(Value::String(text + "u"), a);
  // A short text has no shared storage, so callers must be ready for null here and use AsString()
  // for the text.
  EXPECT_EQ(Value::String("short").SharedString(), nullptr);
  EXPECT_EQ(Value::String("short"), Value::String("short"));
}

// An unknown at any depth makes the whole value not wholly known. Nulls count as known.
TEST(ValueTest, WhollyKnown) {
  Type t = Type::Object({{"id", Type::String()}, {"items", Type::List(ItemType())}});
  Value item = Value::Object(ItemType(), {{"name", Value::String("a")}, {"id", Value::Null(Type::String())}});
  // The id is left out and becomes null, so the unknown name is the sole reason this item is not
  // wholly known.
  Value with_unknown_item = Value::Object(ItemType(), {{"name", Value::Unknown(Type::String())}});
  struct Case {
    const char* name;
    Value v;
    bool wholly_known;
  };
  const std::vector<Case> cases = {
      {"null", Value::Null(t), true},
      {"unknown", Value::Unknown(t), false},
      {"nested nulls", Value::Object(t, {{"id", Value::String("1")}, {"items", Value::List(ItemType(), {item})}}),
       true},
      {"unknown attribute", Value::Object(t, {{"id", Value::Unknown(Type::String())}}), false},
      {"unknown deep inside",
       Value::Object(t, {{"id", Value::String("1")}, {"items", Value::List(ItemType(), {item, with_unknown_item})}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v.IsWhollyKnown(), c.wholly_known);
  }
}

// Building an object fits the given attributes to the type: the missing id is added as a typed
// null and the undeclared "extra" is dropped, which leaves two.
TEST(ValueTest, ObjectsHoldEveryAttributeOfTheirType) {
  Value v = Value::Object(ItemType(), {{"name", Value::String("a")}, {"extra", Value::String("dropped")}});
  ASSERT_EQ(v.AsObject().size(), 2u);
  EXPECT_EQ(v.AsObject().at("id"), Value::Null(Type::String()));
  EXPECT_EQ(v.AsObject().count("extra"), 0u);
}

// AsObject() can be iterated and searched like a map, in the type's order, so id comes before name
// although name was given first.
TEST(ValueTest, ObjectsReadLikeAMapInTheOrderOfTheirType) {
  Value v = Value::Object(ItemType(), {{"name", Value::String("a")}, {"id", Value::String("1")}});
  std::vector<std::string> names;
  for (const auto& [name, attr] : v.AsObject()) names.push_back(name + "=" + attr.AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"id=1", "name=a"}));
  EXPECT_EQ(v.AsObject().find("name"), std::next(v.AsObject().begin()));
  EXPECT_EQ(v.AsObject().find("nope"), v.AsObject().end());
  EXPECT_THROW((void)v.AsObject().at("nope"), std::out_of_range);
  // Converting to a real map makes a copy that can be handed back to Object() to rebuild an equal
  // value.
  const std::map<std::string, Value> copy = v.AsObject();
  EXPECT_EQ(copy.at("name"), Value::String("a"));
  EXPECT_EQ(Value::Object(ItemType(), copy), v);

  // Attributes by position: a short list is filled with nulls, a long one cut.
  EXPECT_EQ(Value::ObjectInTypeOrder(ItemType(), {Value::String("1")}),
            Value::Object(ItemType(), {{"id", Value::String("1")}}));
  // Position 0 is id and position 1 is name, so "1" and "a" land there and the third value has no
  // attribute to go to.
  EXPECT_EQ(Value::ObjectInTypeOrder(ItemType(), {Value::String("1"), Value::String("a"), Value::String("x")}), v);
  EXPECT_EQ(ItemType().AttributeIndex("name"), 1u);
  EXPECT_EQ(ItemType().AttributeIndex("nope"), Type::kNoAttribute);
  // A value that is not a known object reads as having no attributes, so loops over it need no
  // check first.
  EXPECT_TRUE(Value::Null(ItemType()).AsObject().empty());
  EXPECT_TRUE(Value::List(ItemType(), {}).AsObject().empty());
}

// Reading an attribute of a null or unknown object passes that state on, with the attribute's own
// type. WithAttr returns a changed copy and leaves its source alone.
TEST(ValueTest, GetAttrAndWithAttr) {
  Value known = Value::Object(ItemType(), {{"name", Value::String("a")}, {"id", Value::String("1")}});
  EXPECT_EQ(known.GetAttr("name"), Value::String("a"));
  EXPECT_EQ(Value::Null(ItemType()).GetAttr("name"), Value::Null(Type::String()));
  EXPECT_EQ(Value::Unknown(ItemType()).GetAttr("name"), Value::Unknown(Type::String()));
  EXPECT_TRUE(known.GetAttr("missing").IsNull());

  Value changed = known.WithAttr("name", Value::String("b"));
  EXPECT_EQ(changed.GetAttr("name"), Value::String("b"));
  EXPECT_EQ(changed.GetAttr("id"), Value::String("1"));
  EXPECT_EQ(known.GetAttr("name"), Value::String("a"));  // the original is untouched

  // Setting an attribute on a null object makes it known and fills the others with nulls.
  Value from_null = Value::Null(ItemType()).WithAttr("id", Value::String("9"));
  EXPECT_TRUE(from_null.IsKnown());
  EXPECT_EQ(from_null.GetAttr("id"), Value::String("9"));
  EXPECT_EQ(from_null.GetAttr("name"), Value::Null(Type::String()));

  // A name the type lacks changes nothing and raises no error, so a caller that must notice it has
  // to check the type.
  EXPECT_EQ(known.WithAttr("nope", Value::String("x")), known);
}

// Type and state are part of equality: unknowns of two types differ, and a null string is neither
// an unknown one nor an empty one. Numbers compare by value, so 2.0 equals 2.
TEST(ValueTest, StructuralEquality) {
  Value a = Value::List(Type::String(), {Value::String("x"), Value::Null(Type::String())});
  Value b = Value::List(Type::String(), {Value::String("x"), Value::Null(Type::String())});
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == Value::List(Type::String(), {Value::String("x")}));
  EXPECT_EQ(Value::Unknown(Type::String()), Value::Unknown(Type::String()));
  EXPECT_FALSE(Value::Unknown(Type::String()) == Value::Unknown(Type::Number()));
  EXPECT_FALSE(Value::Null(Type::String()) == Value::Unknown(Type::String()));
  EXPECT_FALSE(Value::Null(Type::String()) == Value::String(""));
  EXPECT_EQ(Value::NumberValue(*Number::FromDecimal("2.0")), Value::Int64(2));
}

TEST(ValueTest, DebugString) {
  // The quote inside the name checks that text is escaped, and the output lists id first,
  // following the type's order.
  Value v = Value::Object(ItemType(), {{"name", Value::String("a\"b")}, {"id", Value::Unknown(Type::String())}});
  EXPECT_EQ(v.DebugString(), R"({id = unknown, name = "a\"b"})");
  EXPECT_EQ(Value::List(Type::Number(), {Value::Int64(1), Value::Null(Type::Number())}).DebugString(), "[1, null]");
}

TEST(PathTest, String) {
  EXPECT_EQ(Path::Root("name").String(), "name");
  EXPECT_EQ(Path::Root("a").Attribute("b").String(), "a.b");
  EXPECT_EQ(Path::Root("items").ElementAt(0).Attribute("status").String(), "items[0].status");
  // A key step is written in quotes, which keeps it apart from the bare number of a list position.
  EXPECT_EQ(Path::Root("tags").ElementKey("k").String(), "tags[\"k\"]");
  EXPECT_TRUE(Path().empty());
  EXPECT_EQ(Path::Root("a").ElementAt(1), Path::Root("a").ElementAt(1));
  EXPECT_FALSE(Path::Root("a").ElementAt(1) == Path::Root("a").ElementAt(2));
}

}  // namespace
}  // namespace tfplugin
