// Value types and their cty JSON form.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/tfplugin/value.h"

namespace tfplugin {
namespace {

nlohmann::json TypeJson(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::kString:
      return "string";
    case Type::Kind::kNumber:
      return "number";
    case Type::Kind::kBool:
      return "bool";
    case Type::Kind::kList:
      return nlohmann::json::array({"list", TypeJson(t.element())});
    case Type::Kind::kObject: {
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [name, at] : t.attributes()) attrs[name] = TypeJson(at);
      return nlohmann::json::array({"object", attrs});
    }
    case Type::Kind::kDynamic:
      break;
  }
  return "dynamic";
}

}  // namespace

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
  t.element_ = std::make_shared<const Type>(std::move(element));
  return t;
}

Type Type::Object(std::vector<std::pair<std::string, Type>> attributes) {
  Type t;
  t.kind_ = Kind::kObject;
  // Sorted by name so that equal types compare equal whatever the order given;
  // a repeated name keeps its first type.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  attributes.erase(std::unique(attributes.begin(), attributes.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   attributes.end());
  t.attributes_ = std::move(attributes);
  return t;
}

const Type& Type::element() const {
  static const Type kDynamic;
  return element_ ? *element_ : kDynamic;
}

const Type* Type::attribute(std::string_view name) const {
  auto it = std::lower_bound(attributes_.begin(), attributes_.end(), name,
                             [](const auto& a, std::string_view n) { return a.first < n; });
  if (it == attributes_.end() || it->first != name) return nullptr;
  return &it->second;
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
  if (kind_ == Kind::kList) return element() == other.element();
  if (kind_ == Kind::kObject) return attributes_ == other.attributes_;
  return true;
}

}  // namespace tfplugin
