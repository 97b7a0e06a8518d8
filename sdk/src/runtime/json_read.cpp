// The JSON decoding of the models: matching members to properties, and the
// scalar property types.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_text.h"
#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {

namespace {

std::string TrimSpace(std::string_view s) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Error TypeMismatchValue(std::string_view got, std::string_view model_name, std::string_view key,
                        std::string_view want) {
  std::string text = "json: cannot unmarshal ";
  text += got;
  // The longer form needs both names. Model "M" with key "k" gives "json: cannot unmarshal string
  // into Go struct field M.k of type int32"; if either is empty, the text names only the wanted
  // type.
  if (!model_name.empty() && !key.empty()) {
    text += " into Go struct field ";
    text += model_name;
    text += '.';
    text += key;
    text += " of type ";
  } else {
    text += " into Go value of type ";
  }
  text += want;
  return Error::Plain(std::move(text));
}

Error TypeMismatch(JsonKind got, std::string_view model_name, std::string_view key, std::string_view want) {
  return TypeMismatchValue(JsonKindName(got), model_name, key, want);
}

std::string_view JsonKindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::kString:
      return "string";
    case JsonKind::kBool:
      return "bool";
    case JsonKind::kNumber:
      return "number";
    case JsonKind::kArray:
      return "array";
    case JsonKind::kObject:
      return "object";
    case JsonKind::kNull:
    // PeekOther returns kInvalid only after a failure is on record in the reader, so the word
    // chosen for it here adds nothing to the cause.
    case JsonKind::kInvalid:
      break;
  }
  return "null";
}

// Finds the property for a member name, starting at `hint` and wrapping round: with 4 keys and
// hint 2 the order is 2, 3, 0, 1. An exact match anywhere wins over one that differs in case,
// hence two passes. The result is keys.size() when nothing matches, which is also what an empty
// list gives, as the loop with the modulo never runs.
std::size_t MatchKey(std::span<const std::string_view> keys, std::string_view name, std::size_t hint) {
  const std::size_t n = keys.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (hint + k) % n;
    if (keys[i] == name) return i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (EqualFoldAscii(keys[i], name)) return i;
  }
  return keys.size();
}

Error DecodeValue(JsonReader& reader, std::optional<std::string>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext&) {
  const JsonKind kind = reader.Peek();
  if (kind != JsonKind::kString) {
    // The refused value is still consumed, so the reader stands behind it and the caller can go on
    // to the next member. A null is refused here like any other kind.
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "string");
  }
  if (!out) out.emplace();
  // A malformed string leaves `out` empty and still returns no error from here: syntax errors stay
  // in the reader, to be fetched with SyntaxError.
  reader.ReadString(*out);
  return {};
}

namespace {

// The value of an XML element's text for an int32 property.
Error Int32FromText(const std::string& raw, std::optional<std::int32_t>& out) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const std::string text = TrimSpace(raw);
  if (text.empty()) {
    out = 0;
    return {};
  }
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A sign with nothing after it has no digits and is refused as invalid syntax.
  bool digits = i < text.size();
  for (std::size_t k = i; k < text.size(); ++k) digits = digits && text[k] >= '0' && text[k] <= '9';
  if (!digits) return Error::Plain("strconv.ParseInt: parsing " + QuoteJsonString(text) + ": invalid syntax");
  long long value = 0;
  bool overflow = false;
  for (std::size_t k = i; k < text.size() && !overflow; ++k) {
    value = value * 10 + (text[k] - '0');
    // Stopping once the value passes 2147483648 keeps a digit string of any length from
    // overflowing `value`. That limit itself must get through: with a minus it is kMin, without
    // one the check against kMax refuses it.
    overflow = value > static_cast<long long>(kMax) + 1;
  }
  if (text[0] == '-') value = -value;
  if (overflow || value < kMin || value > kMax) {
    return Error::Plain("strconv.ParseInt: parsing " + QuoteJsonString(text) + ": value out of range");
  }
  out = static_cast<std::int32_t>(value);
  return {};
}

}  // namespace

Error DecodeValue(JsonReader& reader, std::optional<std::int32_t>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const JsonKind kind = reader.Peek();
  if (ctx.from_xml && kind == JsonKind::kString) {
    std::string text;
    reader.ReadString(text);
    return Int32FromText(text, out);
  }
  if (kind != JsonKind::kNumber) {
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "int32");
  }
  const std::string_view text = reader.ReadNumber();
  // A malformed number arrives as an empty text, which is classed as kUnsigned, so no type
  // mismatch hides the reader's own syntax error.
  const JsonNumber n = ClassifyNumber(text);
  switch (n.kind) {
    // Only numbers written with a minus are classed as kInteger; 5 comes as kUnsigned, -5 as
    // kInteger.
    case JsonNumber::Kind::kInteger:
      if (n.integer < kMin || n.integer > kMax) {
        return TypeMismatchValue("number " + std::to_string(n.integer), model_name, key, "int32");
      }
      out = static_cast<std::int32_t>(n.integer);
      return {};
    case JsonNumber::Kind::kUnsigned:
      if (n.unsigned_ > static_cast<std::uint64_t>(kMax)) {
        return TypeMismatchValue("number " + std::to_string(n.unsigned_), model_name, key, "int32");
      }
      out = static_cast<std::int32_t>(n.unsigned_);
      return {};
    // Whole numbers too large for 64 bits land here too, as do 1.0 and 1e3.
    case JsonNumber::Kind::kFloat:
      break;
  }
  // A fraction or an exponent is not a whole number of this type.
  const std::string shown = n.finite ? json_text::FormatJsonFloat(n.floating) : std::string(text);
  return TypeMismatchValue("number " + shown, model_name, key, "int32");
}

Error DecodeValue(JsonReader& reader, std::optional<bool>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext& ctx) {
  const JsonKind kind = reader.Peek();
  if (ctx.from_xml && kind == JsonKind::kString) {
    std::string raw;
    reader.ReadString(raw);
    const std::string text = TrimSpace(raw);
    // The spellings are a closed list: "False" is accepted, "fALSE" is not. An empty element
    // counts as false.
    if (text.empty() || text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
        text == "False") {
      out = false;
      return {};
    }
    if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") {
      out = true;
      return {};
    }
    return Error::Plain("strconv.ParseBool: parsing " + QuoteJsonString(text) + ": invalid syntax");
  }
  if (kind != JsonKind::kBool) {
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "bool");
  }
  out = reader.ReadBool();
  return {};
}

Error DecodeValue(JsonReader& reader, std::optional<Timestamp>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext&) {
  const JsonKind kind = reader.Peek();
  if (kind != JsonKind::kString) {
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "time.Time");
  }
  std::string text;
  reader.ReadString(text);
  auto [value, err] = Timestamp::Parse(text);
  if (err) return err;
  // Reached only after a successful parse, so a bad time leaves the previous value of `out` alone.
  out = value;
  return {};
}

Error DecodeValue(JsonReader& reader, std::optional<FreeFormObject>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx) {
  const JsonKind kind = reader.Peek();
  if (ctx.from_xml && kind == JsonKind::kString) {
    std::string text;
    reader.ReadString(text);
    // This text is not trimmed, unlike that of numbers and booleans, so a string of spaces is a
    // mismatch.
    if (!text.empty()) return TypeMismatch(kind, model_name, key, "map[string]interface {}");
    out = FreeFormObject::object();
    return {};
  }
  if (kind != JsonKind::kObject) {
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "map[string]interface {}");
  }
  // Numbers keep their exact integer form.
  FreeFormObject value;
  std::string out_of_range;
  // ReadJson puts null in place of a number no double can hold, notes the first such text and
  // reads on to the end of the object. For 1e400 the error then says "number 1e400", and `out`
  // stays unchanged because the object was built in a local.
  reader.ReadJson(value, out_of_range);
  if (!out_of_range.empty()) return TypeMismatchValue("number " + out_of_range, model_name, key, "float64");
  out = std::move(value);
  return {};
}

}  // namespace zoderavi::internal
