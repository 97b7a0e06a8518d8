// DynamicValue JSON and stored-state JSON, decoded against a type. Numbers are
// taken from their text so that big or precise numbers stay exact.
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/path.h"

namespace tfplugin {
namespace {

// Open allows 256 containers to be open and refuses the 257th. Decode recurses once per level of
// the tree, so this limit bounds its stack use too.
constexpr std::size_t kMaxDepth = 256;

// One struct stands for all kinds: only the fields that belong to `kind` mean anything, the others
// keep their defaults. A default-constructed node is JSON null.
struct JsonNode {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  // A named member; a std::pair would need JsonNode complete here, which
  // libstdc++ under clang insists on.
  struct Member;
  Kind kind = Kind::kNull;
  bool boolean = false;
  Number number;
  std::string text;  // kString, and the original text of a kNumber
  std::vector<JsonNode> items;
  // Kept in document order with repeated names intact, which lets Decode report duplicates.
  std::vector<Member> members;
};

struct JsonNode::Member {
  std::string name;
  JsonNode value;
};

// Builds a JsonNode tree; unlike a DOM parse it keeps every number's text.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Leaf(JsonNode{}); }
  bool boolean(bool val) override {
    JsonNode n;
    n.kind = JsonNode::Kind::kBool;
    n.boolean = val;
    return Leaf(std::move(n));
  }
  bool number_integer(number_integer_t val) override { return NumberLeaf(Number(val), std::to_string(val)); }
  bool number_unsigned(number_unsigned_t val) override {
    std::string text = std::to_string(val);
    return NumberLeaf(*Number::FromDecimal(text), text);
  }
  bool number_float(number_float_t, const string_t& token) override {
    // The parser writes the process locale's decimal point into the token
    // (a comma under de_DE): the number's text has a "." in its place.
    std::string s = token;
    for (char& c : s) {
      if ((c < '0' || c > '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    std::optional<Number> n = Number::FromDecimal(s);
    if (!n) return Fail("number " + s + " is out of range");
    return NumberLeaf(*n, s);
  }
  bool string(string_t& val) override {
    JsonNode n;
    n.kind = JsonNode::Kind::kString;
    n.text = std::move(val);
    return Leaf(std::move(n));
  }
  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(JsonNode::Kind::kObject); }
  bool key(string_t& val) override {
    keys_.push_back(std::move(val));
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonNode::Kind::kArray); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
    // 406: a well-formed number that a double cannot hold (1e400).
    if (e.id == 406) {
      return Fail("the number " + token + " is beyond the range of a double-precision number");
    }
    return Fail("invalid JSON at byte " + std::to_string(position));
  }

  const std::string& error() const { return error_; }
  std::optional<JsonNode>& root() { return root_; }

 private:
  // Keeps the first message, and the false it returns makes the parser stop.
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool NumberLeaf(Number n, std::string text) {
    JsonNode node;
    node.kind = JsonNode::Kind::kNumber;
    node.number = std::move(n);
    node.text = std::move(text);
    return Leaf(std::move(node));
  }
  // Attaches a finished value to the innermost open container, or makes it the root when none is
  // open. In an object it uses up the key pushed last.
  bool Leaf(JsonNode n) {
    if (open_.empty()) {
      root_ = std::move(n);
      return true;
    }
    JsonNode& parent = open_.back();
    if (parent.kind == JsonNode::Kind::kArray) {
      parent.items.push_back(std::move(n));
    } else {
      parent.members.push_back(JsonNode::Member{std::move(keys_.back()), std::move(n)});
      keys_.pop_back();
    }
    return true;
  }
  bool Open(JsonNode::Kind kind) {
    // Bounded so that neither building nor freeing the tree recurses deeply.
    if (open_.size() >= kMaxDepth) return Fail("JSON nested too deeply");
    JsonNode n;
    n.kind = kind;
    open_.push_back(std::move(n));
    return true;
  }
  // The container must leave open_ before Leaf runs, since Leaf takes open_.back() as the parent;
  // otherwise the node would be added to itself.
  bool Close() {
    JsonNode n = std::move(open_.back());
    open_.pop_back();
    return Leaf(std::move(n));
  }

  std::vector<JsonNode> open_;
  std::vector<std::string> keys_;
  std::optional<JsonNode> root_;
  std::string error_;
};

std::string At(const Path& path, const std::string& message) {
  return path.empty() ? message : path.String() + ": " + message;
}

const char* KindName(JsonNode::Kind k) {
  switch (k) {
    case JsonNode::Kind::kNull:
      return "null";
    case JsonNode::Kind::kBool:
      return "bool";
    case JsonNode::Kind::kNumber:
      return "number";
    case JsonNode::Kind::kString:
      return "string";
    case JsonNode::Kind::kArray:
      return "array";
    case JsonNode::Kind::kObject:
      return "object";
  }
  return "value";
}

// kValue: objects carry every attribute and no other. kState: missing
// attributes are null and members the type lacks are dropped.
enum class Mode { kValue, kState };

// Returns the empty text on success or the first error found, prefixed with the path to the value.
// `out` is meaningful only on success. Lists and objects recurse with a longer path and the same
// mode.
std::string Decode(const JsonNode& n, const Type& type, Mode mode, const Path& path, Value& out) {
  // Tested before the type, so null is accepted for every type, dynamic included, and becomes a
  // null of that type. Whether null is allowed there is not checked here.
  if (n.kind == JsonNode::Kind::kNull) {
    out = Value::Null(type);
    return "";
  }
  auto expected = [&] { return At(path, type.FriendlyName() + " required, got JSON " + KindName(n.kind)); };
  switch (type.kind()) {
    case Type::Kind::kString:
      // Primitive values convert to text, as they do in configurations.
      if (n.kind == JsonNode::Kind::kString || n.kind == JsonNode::Kind::kNumber) {
        // A number's text comes from the parsed Number, not from its spelling in the JSON.
        out = Value::String(n.kind == JsonNode::Kind::kNumber ? n.number.String() : n.text);
      } else if (n.kind == JsonNode::Kind::kBool) {
        out = Value::String(n.boolean ? "true" : "false");
      } else {
        return expected();
      }
      return "";
    case Type::Kind::kNumber:
      if (n.kind == JsonNode::Kind::kNumber) {
        out = Value::NumberValue(n.number);
      } else if (n.kind == JsonNode::Kind::kString) {
        std::optional<Number> num = Number::FromDecimal(n.text);
        if (!num) return At(path, "invalid number text");
        out = Value::NumberValue(*num);
      } else {
        return expected();
      }
      return "";
    case Type::Kind::kBool:
      if (n.kind == JsonNode::Kind::kBool) {
        out = Value::Bool(n.boolean);
      } else if (n.kind == JsonNode::Kind::kString && (n.text == "true" || n.text == "false")) {
        // Only these exact lower-case words convert; "True" or "1" is an error.
        out = Value::Bool(n.text == "true");
      } else {
        return expected();
      }
      return "";
    case Type::Kind::kList: {
      if (n.kind != JsonNode::Kind::kArray) return expected();
      std::vector<Value> elements(n.items.size());
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        std::string err =
            Decode(n.items[i], type.element(), mode, path.ElementAt(static_cast<std::int64_t>(i)), elements[i]);
        if (!err.empty()) return err;
      }
      out = Value::List(type.element(), std::move(elements));
      return "";
    }
    case Type::Kind::kObject: {
      if (n.kind != JsonNode::Kind::kObject) return expected();
      const auto& attributes = type.attributes();
      std::vector<Value> attrs(attributes.size());
      // Tracks presence apart from the values, since an explicit null counts as present. For
      // attributes a and b, the input {"a":null} marks only a: kValue then reports b as missing,
      // while kState sets b to null.
      std::vector<bool> seen(attributes.size(), false);
      for (const auto& [name, member] : n.members) {
        const std::size_t i = type.AttributeIndex(name);
        if (i == Type::kNoAttribute) {
          if (mode == Mode::kState) continue;
          return At(path, "unsupported attribute \"" + name + "\"");
        }
        // Applies in both modes. In kState an unknown member is skipped before this check, so
        // repeating one is no error.
        if (seen[i]) return At(path, "duplicate attribute \"" + name + "\"");
        seen[i] = true;
        std::string err = Decode(member, attributes[i].second, mode, path.Attribute(name), attrs[i]);
        if (!err.empty()) return err;
      }
      for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (seen[i]) continue;
        if (mode == Mode::kValue) return At(path, "missing attribute \"" + attributes[i].first + "\"");
        attrs[i] = Value::Null(attributes[i].second);
      }
      // attrs was filled by attribute index, so it is in the type's order whatever order the JSON
      // used.
      out = Value::ObjectInTypeOrder(type, std::move(attrs));
      return "";
    }
    case Type::Kind::kDynamic:
      break;
  }
  return At(path, "values of dynamic type are not supported");
}

// Runs in two steps: the text becomes a tree, then the tree is matched against the type. Every
// failure, an exception included, comes back as a null of the type with a non-empty message, so
// callers need only test the text.
std::pair<Value, std::string> DecodeJson(std::string_view json, const Type& type, Mode mode) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder);
  } catch (const std::exception& e) {
    return {Value::Null(type), std::string("invalid JSON: ") + e.what()};
  }
  // A root alone does not prove success: for "1 2" the root is set by the 1, and the parser then
  // fails on the trailing 2.
  if (!ok || !builder.root()) {
    return {Value::Null(type), builder.error().empty() ? "invalid JSON" : builder.error()};
  }
  Value v;
  std::string err = Decode(*builder.root(), type, mode, Path(), v);
  if (!err.empty()) return {Value::Null(type), err};
  return {std::move(v), ""};
}

}  // namespace

std::pair<Value, std::string> DecodeJsonValue(std::string_view json, const Type& type) {
  return DecodeJson(json, type, Mode::kValue);
}

std::pair<Value, std::string> DecodeJsonState(std::string_view json, const Type& type) {
  return DecodeJson(json, type, Mode::kState);
}

}  // namespace tfplugin
