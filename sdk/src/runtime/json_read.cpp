// The JSON reader of the models: parsing with messages in the style callers
// know, and matching members to properties.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ascii.h"
#include "json_text.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {

namespace {

// Deeper documents are refused, so that no recursive walk can exhaust the stack.
constexpr int kMaxDepth = 10000;

// Records where and why a parse failed.
struct ErrorCollector : nlohmann::json_sax<JsonNode> {
  // Counts the bytes read up to the failure, so the last byte read is at position - 1.
  std::size_t position = 0;
  std::string last_token;
  std::string what;
  bool failed = false;

  // The value events just let the parser go on; parse_error alone leaves a trace, and its false
  // ends the parse.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) override {
    failed = true;
    position = pos;
    last_token = token;
    what = ex.what();
    return false;
  }
};

std::string QuoteChar(char c) {
  switch (c) {
    case '\'':
      return "'\\''";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    default:
      break;
  }
  // Taken as unsigned, a byte above 0x7F cannot turn negative in the comparison or the table
  // index. 0xC3 gives '\xc3': the high half 0xC picks c, the low half 3 picks 3.
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("'\\x") + kHex[u >> 4] + kHex[u & 0xF] + "'";
  }
  return std::string("'") + c + "'";
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Turns the parser's failure into a text such as
// "invalid character 'x' looking for beginning of value".
std::string DescribeSyntaxError(std::string_view text) {
  // Parses the text a second time, with the same flags as ParseJson, since TreeBuilder keeps no
  // details of a failure. The parser's message is then searched for phrases that tell the kind of
  // mistake, so these strings depend on the wording of the JSON library.
  ErrorCollector collector;
  nlohmann::json::sax_parse(text, &collector, nlohmann::detail::input_format_t::json, true, false);
  if (!collector.failed) return "invalid JSON input";
  const std::string& what = collector.what;
  if (Contains(what, "number overflow")) {
    return "json: cannot unmarshal number " + collector.last_token + " into Go value of type float64";
  }
  // Has to come before text[at] is read: a position of 0 would wrap around in the subtraction
  // below, and one past the size would point outside the text.
  if (Contains(what, "unexpected end of input") || Contains(what, "missing closing quote") ||
      collector.position > text.size() || collector.position == 0) {
    return "unexpected end of JSON input";
  }
  // A token the lexer could not read, and a structural character, end at the
  // offending byte; a literal that was read but is out of place starts with it.
  const bool lexer_error =
      Contains(what, "invalid literal") || Contains(what, "invalid string") || Contains(what, "invalid number");
  const bool structural = Contains(what, "unexpected '");
  std::size_t at = collector.position - 1;
  // In {"a" "b"} the parser stops at position 8 with the 3-byte token "b" out of place; 8 - 3 = 5
  // is its opening quote, whereas 7 would be its closing one. The size test keeps the subtraction
  // from wrapping.
  if (!lexer_error && !structural && collector.last_token.size() <= collector.position) {
    at = collector.position - collector.last_token.size();
  }
  const std::string character = QuoteChar(text[at]);
  // What the parser expected tells which part of the grammar was broken. The 11 skipped bytes are
  // the length of "; expected ".
  const std::size_t expected_at = what.find("; expected ");
  const std::string expected = expected_at == std::string::npos ? "" : what.substr(expected_at + 11);
  // Tested before the general string case, whose phrase this message contains too.
  if (Contains(what, "invalid string: forbidden character after backslash")) {
    return "invalid character " + character + " in string escape code";
  }
  if (Contains(what, "invalid string")) return "invalid character " + character + " in string literal";
  if (Contains(what, "invalid number")) return "invalid character " + character + " in numeric literal";
  if (expected == "end of input") return "invalid character " + character + " after top-level value";
  if (expected == "':'") return "invalid character " + character + " after object key";
  if (expected == "'}'") return "invalid character " + character + " after object key:value pair";
  if (expected == "']'") return "invalid character " + character + " after array element";
  if (expected == "string literal") {
    return "invalid character " + character + " looking for beginning of object key string";
  }
  return "invalid character " + character + " looking for beginning of value";
}

// The text of a number that no double can hold, as the document wrote it.
std::string_view KindOf(const JsonNode& node) {
  // Gives the same words as JsonKindName does for the reader's kinds. Types not listed, null among
  // them, come out as null.
  switch (node.type()) {
    case JsonNode::value_t::string:
      return "string";
    case JsonNode::value_t::boolean:
      return "bool";
    case JsonNode::value_t::number_integer:
    case JsonNode::value_t::number_unsigned:
    case JsonNode::value_t::number_float:
    case JsonNode::value_t::binary:  // a number beyond double range
      return "number";
    case JsonNode::value_t::array:
      return "array";
    case JsonNode::value_t::object:
      return "object";
    default:
      return "null";
  }
}

std::string TrimSpace(std::string_view s) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

namespace {

// Builds the node tree from the parser's events with a stack of its own, so
// that no depth of nesting costs stack, and stands a number beyond double
// range in as a binary node holding its text (a kind no JSON text yields).
class TreeBuilder : public nlohmann::json_sax<JsonNode> {
 public:
  TreeBuilder(JsonNode& root, const json_text::MendedJson* mended) : root_(root), mended_(mended) {}

  // Tells a refused depth from a syntax error, since both make sax_parse return false.
  bool too_deep = false;

  bool null() override { return Put(JsonNode(nullptr)); }
  bool boolean(bool v) override { return Put(JsonNode(v)); }
  bool number_integer(number_integer_t v) override { return Number(JsonNode(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(JsonNode(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Number(JsonNode(v)); }
  bool string(string_t& v) override { return Put(JsonNode(std::move(v))); }
  bool binary(binary_t& v) override { return Put(JsonNode::binary(std::move(v))); }
  bool start_object(std::size_t) override { return Open(JsonNode::object()); }
  bool key(string_t& k) override {
    // A repeated name lands on the same member: the later value wins.
    slot_ = &(*open_.back())[k];
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonNode::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Stores a value where the document puts it: as the root when nothing is open, at the end of an
  // open array, or in the member that key() chose. The returned address is what Open pushes, so a
  // container is filled in place.
  JsonNode* Place(JsonNode value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonNode& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool Put(JsonNode value) {
    Place(std::move(value));
    return true;
  }
  // A number of the document, or the stand-in for one that overflowed.
  bool Number(JsonNode value) {
    const std::size_t at = numbers_++;
    if (mended_ != nullptr && next_overflow_ < mended_->overflowed_at.size() &&
        mended_->overflowed_at[next_overflow_] == at) {
      const std::string& original = mended_->overflowed[next_overflow_++];
      return Put(JsonNode::binary(JsonNode::binary_t::container_type(original.begin(), original.end())));
    }
    return Put(std::move(value));
  }
  bool Open(JsonNode container) {
    if (open_.size() > static_cast<std::size_t>(kMaxDepth)) {
      too_deep = true;
      return false;
    }
    // Only the innermost open container grows, so pointers to the outer ones hold.
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  JsonNode& root_;
  const json_text::MendedJson* mended_;
  std::size_t numbers_ = 0;
  std::size_t next_overflow_ = 0;
  std::vector<JsonNode*> open_;
  // One slot is enough for all levels: key() sets it and the next event uses it. Once a nested
  // container closes, its parent object needs a new key before the next value.
  JsonNode* slot_ = nullptr;
};

}  // namespace

std::pair<JsonNode, Error> ParseJson(std::string_view text) {
  // Bytes that are not UTF-8 read as U+FFFD inside strings, as the service's
  // own encoder would have written them.
  std::string repaired;
  // repaired and mended live to the end of the function, because text becomes a view of them.
  // Bytes are repaired first, so that the mended text is built from valid UTF-8.
  if (!json_text::IsValidUtf8(text)) {
    repaired = json_text::ToValidUtf8(text);
    text = repaired;
  }
  json_text::MendedJson mended;
  const bool was_mended = json_text::MendJsonText(text, mended);
  if (was_mended) text = mended.text;

  JsonNode node;
  TreeBuilder builder(node, was_mended ? &mended : nullptr);
  const bool ok = JsonNode::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  // Checked before ok: a text that is merely too deep has no syntax error, so DescribeSyntaxError
  // would find nothing to report.
  if (builder.too_deep) return {JsonNode(), Error::Plain("exceeded max depth")};
  if (!ok) return {JsonNode(), Error::Plain(DescribeSyntaxError(text))};
  return {std::move(node), Error()};
}

Error TypeMismatchValue(std::string_view got, std::string_view model_name, std::string_view key,
                        std::string_view want) {
  std::string text = "json: cannot unmarshal ";
  text += got;
  // The field is named only when both parts are known: "... into Go struct field Pet.age of type
  // int32", otherwise "... into Go value of type int32".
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

std::string_view JsonKindOf(const JsonNode& node) { return KindOf(node); }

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
    case JsonKind::kInvalid:
      break;
  }
  return "null";
}

Error SyntaxError(std::string_view text) {
  auto [node, err] = ParseJson(text);
  (void)node;
  // The parser and the reader accept the same texts; should they ever
  // disagree, the text is still refused.
  return err ? err : Error::Plain("invalid JSON input");
}

// Returns the index of the matching key, or keys.size() when there is none. The exact pass starts
// at hint and wraps around, so a good hint finds the key at once: with two keys and hint 1 it
// tries 1, then (1 + 1) % 2 = 0. With no keys the loop is not entered and nothing is divided by
// zero.
std::size_t MatchKey(std::span<const std::string_view> keys, std::string_view name, std::size_t hint) {
  const std::size_t n = keys.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (hint + k) % n;
    if (keys[i] == name) return i;
  }
  // Runs after every exact comparison has failed, so with keys ID and id the name id finds the
  // second, not the first. It ignores hint, and the earliest key in the list wins.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (EqualFoldAscii(keys[i], name)) return i;
  }
  return keys.size();
}

Error DecodeValue(JsonReader& reader, std::optional<std::string>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext&) {
  const JsonKind kind = reader.Peek();
  // null takes this path as well. The value is skipped so that the reader moves past it, and out
  // keeps what it held.
  if (kind != JsonKind::kString) {
    reader.Skip();
    return TypeMismatch(kind, model_name, key, "string");
  }
  if (!out) out.emplace();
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
  // Starts false for a lone sign, which has no digits after it.
  bool digits = i < text.size();
  for (std::size_t k = i; k < text.size(); ++k) digits = digits && text[k] >= '0' && text[k] <= '9';
  if (!digits) return Error::Plain("strconv.ParseInt: parsing " + QuoteJsonString(text) + ": invalid syntax");
  long long value = 0;
  bool overflow = false;
  for (std::size_t k = i; k < text.size() && !overflow; ++k) {
    value = value * 10 + (text[k] - '0');
    // Stops at the first value above 2147483648, long before a long long could overflow. That one
    // value past kMax is let through here for the sake of -2147483648; without the minus sign the
    // range test below refuses it.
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
  // XML carries numbers as text, so a string is accepted here; from JSON the same string is a type
  // mismatch.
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
  const JsonNumber n = ClassifyNumber(text);
  switch (n.kind) {
    case JsonNumber::Kind::kInteger:
      // Each form is compared in its own type before the cast, since casting first could wrap a
      // large number into range.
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
    // Just these spellings are taken, so mixed case such as tRUE is an error; blank text means
    // false.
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
  // This error is passed on as it is, without the model and key that a mismatch can name, and out
  // stays unchanged.
  if (err) return err;
  out = value;
  return {};
}

Error DecodeValue(JsonReader& reader, std::optional<FreeFormObject>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx) {
  const JsonKind kind = reader.Peek();
  if (ctx.from_xml && kind == JsonKind::kString) {
    std::string text;
    reader.ReadString(text);
    // An XML element without content gives an empty object; any other text cannot be one.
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
  reader.ReadJson(value, out_of_range);
  // One number out of range refuses the whole object. value is a local until this point, so out is
  // not touched on failure.
  if (!out_of_range.empty()) return TypeMismatchValue("number " + out_of_range, model_name, key, "float64");
  out = std::move(value);
  return {};
}

}  // namespace zoderavi::internal
