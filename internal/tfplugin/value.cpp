// Values: null, unknown or known, with structural equality.
#include <nlohmann/json.hpp>

#include "internal/tfplugin/value.h"

namespace tfplugin {

Value Value::Null(Type type) {
  Value v;
  v.type_ = std::move(type);
  return v;
}

Value Value::Unknown(Type type) {
  Value v;
  v.type_ = std::move(type);
  v.state_ = State::kUnknown;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.type_ = Type::String();
  v.state_ = State::kKnown;
  v.data_ = std::move(s);
  return v;
}

Value Value::NumberValue(Number n) {
  Value v;
  v.type_ = Type::Number();
  v.state_ = State::kKnown;
  v.data_ = std::move(n);
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::Bool();
  v.state_ = State::kKnown;
  v.data_ = b;
  return v;
}

Value Value::List(Type element, std::vector<Value> elements) {
  Value v;
  v.type_ = Type::List(std::move(element));
  v.state_ = State::kKnown;
  v.data_ = std::move(elements);
  return v;
}

Value Value::Object(Type type, std::map<std::string, Value> attributes) {
  std::map<std::string, Value> attrs;
  for (const auto& [name, at] : type.attributes()) {
    auto it = attributes.find(name);
    attrs.emplace(name, it == attributes.end() ? Null(at) : std::move(it->second));
  }
  Value v;
  v.type_ = std::move(type);
  v.state_ = State::kKnown;
  v.data_ = std::move(attrs);
  return v;
}

bool Value::IsWhollyKnown() const {
  if (IsUnknown()) return false;
  if (IsNull()) return true;
  if (const auto* l = std::get_if<std::vector<Value>>(&data_)) {
    for (const Value& e : *l) {
      if (!e.IsWhollyKnown()) return false;
    }
  }
  if (const auto* o = std::get_if<std::map<std::string, Value>>(&data_)) {
    for (const auto& [name, e] : *o) {
      if (!e.IsWhollyKnown()) return false;
    }
  }
  return true;
}

const std::string& Value::AsString() const {
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&data_);
  return s ? *s : kEmpty;
}

const Number& Value::AsNumber() const {
  static const Number kZero;
  const auto* n = std::get_if<Number>(&data_);
  return n ? *n : kZero;
}

bool Value::AsBool() const {
  const auto* b = std::get_if<bool>(&data_);
  return b ? *b : false;
}

const std::vector<Value>& Value::AsList() const {
  static const std::vector<Value> kEmpty;
  const auto* l = std::get_if<std::vector<Value>>(&data_);
  return l ? *l : kEmpty;
}

const std::map<std::string, Value>& Value::AsObject() const {
  static const std::map<std::string, Value> kEmpty;
  const auto* o = std::get_if<std::map<std::string, Value>>(&data_);
  return o ? *o : kEmpty;
}

Value Value::GetAttr(std::string_view name) const {
  const Type* at = type_.attribute(name);
  if (at == nullptr) return Value();
  if (IsNull()) return Null(*at);
  if (IsUnknown()) return Unknown(*at);
  const auto& attrs = AsObject();
  auto it = attrs.find(std::string(name));
  return it == attrs.end() ? Null(*at) : it->second;
}

Value Value::WithAttr(const std::string& name, Value v) const {
  if (type_.kind() != Type::Kind::kObject || type_.attribute(name) == nullptr) return *this;
  std::map<std::string, Value> attrs;
  if (IsKnown()) {
    attrs = AsObject();
  } else {
    for (const auto& [n, at] : type_.attributes()) attrs.emplace(n, IsNull() ? Null(at) : Unknown(at));
  }
  attrs[name] = std::move(v);
  return Object(type_, std::move(attrs));
}

bool Value::operator==(const Value& other) const {
  if (state_ != other.state_ || !(type_ == other.type_)) return false;
  if (state_ != State::kKnown) return true;
  return data_ == other.data_;
}

std::string Value::DebugString() const {
  if (IsNull()) return "null";
  if (IsUnknown()) return "unknown";
  switch (type_.kind()) {
    case Type::Kind::kString:
      return nlohmann::json(AsString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::Kind::kNumber:
      return AsNumber().String();
    case Type::Kind::kBool:
      return AsBool() ? "true" : "false";
    case Type::Kind::kList: {
      std::string out = "[";
      for (const Value& e : AsList()) out += (out.size() > 1 ? ", " : "") + e.DebugString();
      return out + "]";
    }
    case Type::Kind::kObject: {
      std::string out = "{";
      for (const auto& [name, e] : AsObject()) out += (out.size() > 1 ? ", " : "") + name + " = " + e.DebugString();
      return out + "}";
    }
    case Type::Kind::kDynamic:
      break;
  }
  return "?";
}

}  // namespace tfplugin
