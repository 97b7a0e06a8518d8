// Value types and their cty JSON form.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/tfplugin/value.h"

namespace tfplugin {
namespace {

// Builds value types, looks inside them and renders them as JSON or as short names for messages. A
// string, number or bool type is just its kind, while list and object types also point to a shared
// Node with their contents. Object sorts the attributes by name, and the binary search in
// AttributeIndex and the comparison in operator== depend on that order.
nlohmann::json TypeJson(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::kString:
      return "string";
    case Type::Kind::kNumber:
      return "number";
    case Type::Kind::kBool:
      return "bool";
    case Type::Kind::kList:
      // Nested lists nest the arrays: a list of lists of strings gives ["list",["list","string"]].
      return nlohmann::json::array({"list", TypeJson(t.element())});
    case Type::Kind::kObject: {
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [name, at] : t.attributes()) attrs[name] = TypeJson(at);
      // An object with one string attribute id gives ["object",{"id":"string"}].
      return nlohmann::json::array({"object", attrs});
    }
    case Type::Kind::kDynamic:
      break;
  }
  return "dynamic";
}

}  // namespace

// A Type cannot hold another Type by value inside itself, so the contents sit here behind a
// pointer. A list fills only element and an object only attributes.
struct Type::Node {
  Type element;                                          // kList
  std::vector<std::pair<std::string, Type>> attributes;  // kObject, sorted by name
};

Type Type::String() {
  Type t;
  t.kind_ = Kind::kString;
  return t;
}
Type Type::Number() {
  Type t;
  t.kind_ = Kind::kNumber;
  return t;
}
Type Type::Bool() {
  Type t;
  t.kind_ = Kind::kBool;
  return t;
}

Type Type::List(Type element) {
  Type t;
  t.kind_ = Kind::kList;
  auto node = std::make_shared<Node>();
  node->element = std::move(element);
  t.node_ = std::move(node);
  return t;
}

Type Type::Object(std::vector<std::pair<std::string, Type>> attributes) {
  Type t;
  t.kind_ = Kind::kObject;
  // Sorted by name so that equal types compare equal whatever the order given;
  // a repeated name keeps its first type.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // unique drops only neighbouring repeats, so it must follow the sort. Given b string, a bool, b
  // number, the stable sort yields a bool, b string, b number, and the last one is erased.
  attributes.erase(std::unique(attributes.begin(), attributes.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   attributes.end());
  auto node = std::make_shared<Node>();
  node->attributes = std::move(attributes);
  t.node_ = std::move(node);
  return t;
}

const Type& Type::element() const {
  // The result is a reference, so the fallback has to be static to outlive the call.
  static const Type kDynamic;
  return kind_ == Kind::kList && node_ ? node_->element : kDynamic;
}

const std::vector<std::pair<std::string, Type>>& Type::attributes() const {
  static const std::vector<std::pair<std::string, Type>> kNone;
  return kind_ == Kind::kObject && node_ ? node_->attributes : kNone;
}

std::size_t Type::AttributeIndex(std::string_view name) const {
  const auto& attrs = attributes();
  auto it =
      std::lower_bound(attrs.begin(), attrs.end(), name, [](const auto& a, std::string_view n) { return a.first < n; });
  // The search stops at the first name not less than the one wanted, which may be another name:
  // looking for b among a and c lands on c. A type that is not an object has no attributes, so it
  // also ends here.
  if (it == attrs.end() || it->first != name) return kNoAttribute;
  return static_cast<std::size_t>(it - attrs.begin());
}

const Type* Type::attribute(std::string_view name) const {
  const std::size_t i = AttributeIndex(name);
  return i == kNoAttribute ? nullptr : &attributes()[i].second;
}

std::string Type::JsonType() const { return TypeJson(*this).dump(); }

std::string Type::FriendlyName() const {
  switch (kind_) {
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kList:
      return "list of " + element().FriendlyName();
    case Kind::kObject:
      return "object";
    case Kind::kDynamic:
      break;
  }
  return "dynamic";
}

bool Type::operator==(const Type& other) const {
  if (kind_ != other.kind_) return false;
  // Two types without a node, such as two strings, are also settled here.
  if (node_ == other.node_) return true;  // the same shared description
  if (kind_ == Kind::kList) return element() == other.element();
  if (kind_ == Kind::kObject) return attributes() == other.attributes();
  return true;
}

}  // namespace tfplugin
