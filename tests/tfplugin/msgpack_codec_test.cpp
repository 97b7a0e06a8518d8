/*
 * Pins the MessagePack bytes the codec writes and the ones it accepts, and then checks who holds
 * the bytes and the long texts once they are decoded. Samples are written as spaced hex: Bytes
 * turns them into input for DecodeMsgpack, and Hex turns the output of EncodeMsgpack into text to
 * compare. Decoding needs the expected type along with the bytes and returns a value beside an
 * error text, which is empty on success. The round-trip table is exact in both directions, while
 * the tables of host forms and of malformed input go through the decoder alone.
 */
#include <limits>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/convert.h"
#include "internal/tfplugin/dynamic_value.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned: where char is signed, e9 would be negative and shift to an
  // index before the start of kDigits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes its text by value because it strips the spaces in place: "d4 00 00" becomes "d40000" and
// then three bytes.
std::string Bytes(std::string hex) {
  std::erase(hex, ' ');
  std::string out;
  // Written as i + 1 < size() so that empty text gives no bytes, where size() - 1 would wrap
  // round; a lone last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

Type ItemType() { return Type::Object({{"id", Type::String()}, {"n", Type::Number()}}); }

// The parse result is dereferenced unchecked, so the text has to be a valid decimal.
Value Decimal(const char* text) { return Value::NumberValue(*Number::FromDecimal(text)); }

// Shared by the round-trip and the host-form tables; the type to decode with is taken from value,
// which is why nulls and unknowns are built with one.
struct Case {
  const char* name;
  Value value;
  const char* hex;
};

// Encoded exactly so, and decoded back to the same value.
std::vector<Case> RoundTripCases() {
  Value item1 = Value::Object(ItemType(), {{"id", Value::String("a")}, {"n", Value::Int64(1)}});
  Value item2 = Value::Object(ItemType(), {{"id", Value::Null(Type::String())}, {"n", Value::Unknown(Type::Number())}});
  Type outer = Type::Object({{"items", Type::List(ItemType())}, {"name", Type::String()}});
  // Integers take the shortest form that holds them: 127 fits in one byte and 128 needs cc, -32 is
  // the byte e0 and -33 becomes d0 df, since 256 - 33 is 223. A fraction is a float64 only if that
  // is exact, as 0.5 is; 0.1 goes out as the text "0.1". The long number has 32 characters, one
  // more than a fixstr header can count, hence d9 20, and sixteen elements are one too many for a
  // fixarray, hence dc 00 10.
  return {
      {"null", Value::Null(Type::String()), "c0"},
      {"unknown", Value::Unknown(Type::String()), "d4 00 00"},
      {"string", Value::String("hi"), "a2 68 69"},
      {"empty string", Value::String(""), "a0"},
      {"true", Value::Bool(true), "c3"},
      {"zero", Value::Int64(0), "00"},
      {"positive fixint", Value::Int64(127), "7f"},
      {"uint8", Value::Int64(128), "cc 80"},
      {"uint16", Value::Int64(4096), "cd 10 00"},
      {"uint32", Value::Int64(65536), "ce 00 01 00 00"},
      {"uint64", Value::Int64(4294967296), "cf 00 00 00 01 00 00 00 00"},
      {"int64 max", Value::Int64(std::numeric_limits<std::int64_t>::max()), "cf 7f ff ff ff ff ff ff ff"},
      {"negative fixint", Value::Int64(-1), "ff"},
      {"smallest negative fixint", Value::Int64(-32), "e0"},
      {"int8", Value::Int64(-33), "d0 df"},
      {"int16", Value::Int64(-129), "d1 ff 7f"},
      {"int64 min", Value::Int64(std::numeric_limits<std::int64_t>::min()), "d3 80 00 00 00 00 00 00 00"},
      {"above int64", Decimal("9223372036854775808"), "cf 80 00 00 00 00 00 00 00"},
      {"exact float", Decimal("0.5"), "cb 3f e0 00 00 00 00 00 00"},
      // Just past uint64: a float64 written by hand (a library packer once cast it to uint64 first).
      {"two to the 64", Decimal("18446744073709551616"), "cb 43 f0 00 00 00 00 00 00"},
      {"inexact decimal as text", Decimal("0.1"), "a3 30 2e 31"},
      {"big number as text", Decimal("123456789012345678901234567890.5"),
       "d9 20 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39 30 2e 35"},
      {"empty list", Value::List(Type::String(), {}), "90"},
      {"list of sixteen", Value::List(Type::String(), std::vector<Value>(16, Value::String(""))),
       "dc 00 10 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0 a0"},
      {"list of objects", Value::List(ItemType(), {item1, item2}),
       "92 82 a2 69 64 a1 61 a1 6e 01 82 a2 69 64 c0 a1 6e d4 00 00"},
      {"nested nulls",
       Value::Object(outer, {{"items", Value::Null(Type::List(ItemType()))}, {"name", Value::String("x")}}),
       "82 a5 69 74 65 6d 73 c0 a4 6e 61 6d 65 a1 78"},
  };
}

TEST(MsgpackCodecTest, EncodesAndDecodes) {
  for (const Case& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(EncodeMsgpack(c.value)), Hex(Bytes(c.hex)));
    // Decoded from the written sample and not from the encoder's output, so that an error made
    // alike on both sides cannot cancel out.
    auto [decoded, err] = DecodeMsgpack(Bytes(c.hex), c.value.type());
    EXPECT_EQ(err, "");
    EXPECT_EQ(decoded, c.value) << decoded.DebugString();
  }
}

// The length header counts the text after the replacement: three letters and the three bytes of
// U+FFFD make six, so a6 and not a4.
TEST(MsgpackCodecTest, StringsThatAreNotUtf8GoOutWithReplacementCharacters) {
  // "Caf\xe9" as a Latin-1 page brings it: the host reads msgpack strings as UTF-8.
  EXPECT_EQ(Hex(EncodeMsgpack(Value::String("Caf\xe9"))), Hex(Bytes("a6 43 61 66 ef bf bd")));
  const Type object = Type::Object({{"n\xe9", Type::String()}});
  EXPECT_EQ(Hex(EncodeMsgpack(Value::Object(object, {{"n\xe9", Value::String("\xff")}}))),
            Hex(Bytes("81 a4 6e ef bf bd a3 ef bf bd")));
}

TEST(MsgpackCodecTest, DecodesEveryFormTheHostMaySend) {
  // Forms the encoder does not pick, hence decoded only. Refinements leave a value equal to a
  // plain unknown; c7 03 0c announces three bytes of extension type 0c. Text is parsed where the
  // type asks for a number, so "1e3" gives 1000. The last object has n before id: the order of the
  // keys does not matter.
  const std::vector<Case> cases = {
      {"unknown, empty extension", Value::Unknown(Type::String()), "c7 00 00"},
      {"unknown, other one-byte extension", Value::Unknown(Type::Number()), "d4 05 00"},
      {"refined unknown: not null", Value::Unknown(Type::String()), "c7 03 0c 81 01 c2"},
      {"refined unknown: string prefix", Value::Unknown(Type::String()), "c7 05 0c 81 02 a2 61 62"},
      {"int64 in its widest form", Value::Int64(5), "d3 00 00 00 00 00 00 00 05"},
      {"negative int8", Value::Int64(-5), "d0 fb"},
      {"whole float64", Value::Int64(2), "cb 40 00 00 00 00 00 00 00"},
      {"float32", Decimal("0.5"), "ca 3f 00 00 00"},
      {"number as text", Decimal("-1.5"), "a4 2d 31 2e 35"},
      {"whole number as text", Value::Int64(1000), "a3 31 65 33"},
      {"uint64 max", Decimal("18446744073709551615"), "cf ff ff ff ff ff ff ff ff"},
      {"string in a str16 header", Value::String("hi"), "da 00 02 68 69"},
      {"list in an array32 header", Value::List(Type::String(), {Value::String("a")}), "dd 00 00 00 01 a1 61"},
      {"object in a map16 header", Value::Object(ItemType(), {{"id", Value::String("a")}, {"n", Value::Int64(1)}}),
       "de 00 02 a1 6e 01 a2 69 64 a1 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [decoded, err] = DecodeMsgpack(Bytes(c.hex), c.value.type());
    EXPECT_EQ(err, "");
    EXPECT_EQ(decoded, c.value) << decoded.DebugString();
  }
}

TEST(MsgpackCodecTest, RefusesMalformedInput) {
  // Wraps the item in a list so that the error has to carry its path, items[0], before the
  // message.
  Type items = Type::Object({{"items", Type::List(ItemType())}});
  struct ErrorCase {
    const char* name;
    Type type;
    const char* hex;
    const char* error;  // the whole text, or its start when it ends in "..."
  };
  // A forged length claims ffffffff, or 4294967295, entries with no bytes behind it; room reserved
  // on the word of the header would be enormous. Well-formed bytes are refused too when the type
  // forbids them, such as a NaN or the text "a" for a number.
  const std::vector<ErrorCase> cases = {
      {"missing attribute", ItemType(), "81 a2 69 64 a1 61", R"(missing attribute "n")"},
      {"extra attribute", ItemType(), "83 a2 69 64 a1 61 a1 6e 01 a2 7a 7a c0", R"(unsupported attribute "zz")"},
      {"nested missing attribute", items, "81 a5 69 74 65 6d 73 91 81 a2 69 64 c0",
       R"(items[0]: missing attribute "n")"},
      {"duplicate attribute", ItemType(), "83 a2 69 64 a1 61 a1 6e 01 a2 69 64 a1 62", R"(duplicate attribute "id")"},
      {"attribute name not a string", ItemType(), "81 01 c0", "attribute names must be strings"},
      {"string for a number", Type::Number(), "a1 61", "invalid number text"},
      {"int for a string", Type::String(), "01", "string required, got msgpack integer"},
      {"array for an object", ItemType(), "90", "object required, got msgpack array"},
      {"map for a list", Type::List(Type::String()), "80", "list of string required, got msgpack map"},
      {"not finite", Type::Number(), "cb 7f f8 00 00 00 00 00 00", "number must be finite"},
      {"two-byte extension", Type::String(), "d5 05 00 00", "unsupported msgpack extension type 5"},
      {"refinements not a map", Type::String(), "c7 02 0c 01 02", "invalid refinements of an unknown value"},
      {"empty input", Type::String(), "", "empty msgpack value"},
      {"trailing bytes", Type::String(), "c0 c0", "unexpected bytes after the msgpack value"},
      {"truncated string", Type::String(), "a5 61", "invalid msgpack: ..."},
      {"forged array length", Type::List(Type::String()), "dd ff ff ff ff", "invalid msgpack: ..."},
      {"forged map length", ItemType(), "df ff ff ff ff", "invalid msgpack: ..."},
      {"binary for a string", Type::String(), "c4 01 61", "string required, got msgpack binary"},
      {"reserved byte", Type::String(), "c1", "invalid msgpack: ..."},
      {"truncated after a good start", ItemType(), "82 a2 69 64 a1 61 a1 6e", "invalid msgpack: ..."},
      {"truncated refinements", Type::String(), "c7 03 0c 81 01", "invalid msgpack: ..."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [decoded, err] = DecodeMsgpack(Bytes(c.hex), c.type);
    std::string expected = c.error;
    if (expected.ends_with("...")) {
      EXPECT_THAT(err, ::testing::StartsWith(expected.substr(0, expected.size() - 3)));
    } else {
      EXPECT_EQ(err, expected);
    }
    // A failure gives back a null and no half-built object, even when the bytes run out after a
    // complete id.
    EXPECT_TRUE(decoded.IsNull());
  }
}

// The host sends a configured text of megabytes in the plan and in the
// configuration both; decoded next to one another, they hold it once.
TEST(MsgpackCodecTest, LongTextsEqualToThoseOfAnotherValueShareItsStorage) {
  const std::string text(5000, 't');
  const Type t = Type::Object({{"big", Type::String()}, {"other", Type::String()}, {"short", Type::String()}});
  const Value plan =
      Value::Object(t, {{"big", Value::String(text)}, {"other", Value::String(text)}, {"short", Value::String("s")}});
  const Value config = Value::Object(
      t,
      {{"big", Value::String(text)}, {"other", Value::String(std::string(5000, 'o'))}, {"short", Value::String("s")}});
  const std::string bytes = EncodeMsgpack(config);

  auto [shared, err] = DecodeMsgpack(bytes, t, &plan);
  ASSERT_EQ(err, "");
  EXPECT_EQ(shared, config);
  // Checked first because two null pointers would compare equal on the next line and pass for
  // sharing.
  ASSERT_NE(plan.GetAttr("big").SharedString(), nullptr);
  EXPECT_EQ(shared.GetAttr("big").SharedString(), plan.GetAttr("big").SharedString());
  // Same attribute and same length of 5000, but other characters: sharing goes by the content.
  EXPECT_NE(shared.GetAttr("other").SharedString(), plan.GetAttr("other").SharedString());
  EXPECT_EQ(shared.GetAttr("other").AsString(), std::string(5000, 'o'));

  // A null, or an object of another type, shares nothing.
  const Value null = Value::Null(t);
  const Value other_type = Value::Object(Type::Object({{"big", Type::String()}}), {{"big", Value::String(text)}});
  for (const Value* sharing : {&null, &other_type}) {
    auto [alone, alone_err] = DecodeMsgpack(bytes, t, sharing);
    ASSERT_EQ(alone_err, "");
    EXPECT_EQ(alone, config);
    EXPECT_NE(alone.GetAttr("big").SharedString(), plan.GetAttr("big").SharedString());
  }
}

TEST(DynamicValueTest, AValueTakenFromARequestLetsItsBytesGoOnceDecoded) {
  const Type t = Type::Object({{"big", Type::String()}});
  const Value value = Value::Object(t, {{"big", Value::String(std::string(5000, 'b'))}});
  tfplugin6::DynamicValue message;
  message.set_msgpack(EncodeMsgpack(value));
  const internal::DynamicValue taken = internal::FromProto(std::move(message));
  EXPECT_TRUE(message.msgpack().empty());  // NOLINT(bugprone-use-after-move): moved out is the point
  // Made before the decoding to show that copies have the bytes in common: reading through taken
  // empties copy as well.
  const internal::DynamicValue copy = taken;
  EXPECT_EQ(copy.msgpack(), EncodeMsgpack(value));

  auto [decoded, err] = internal::Decode(taken, t);
  ASSERT_EQ(err, "");
  EXPECT_EQ(decoded, value);
  EXPECT_TRUE(taken.msgpack().empty());
  EXPECT_TRUE(copy.msgpack().empty());
  // Read once: a second read is an error, never a null.
  auto [again, again_err] = internal::Decode(copy, t);
  EXPECT_EQ(again_err, "the value was read before");

  // A view of a message is read as often as asked.
  tfplugin6::DynamicValue kept;
  kept.set_msgpack(EncodeMsgpack(value));
  // Passed without std::move, so the message stays whole: both reads succeed and its bytes are
  // unchanged at the end.
  const internal::DynamicValue view = internal::FromProto(kept);
  EXPECT_EQ(internal::Decode(view, t).first, value);
  EXPECT_EQ(internal::Decode(view, t).first, value);
  EXPECT_EQ(kept.msgpack(), EncodeMsgpack(value));
}

}  // namespace
}  // namespace tfplugin
