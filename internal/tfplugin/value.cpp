// Values: null, unknown or known, with structural equality.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "internal/tfplugin/value.h"

namespace tfplugin {

namespace {

// Builds and reads values made of a type, a state and a variant payload. The factories fill the
// payload only for known values, so the accessors just probe it, and null or unknown values fall
// through to an empty result. An object stores no names: its payload is a vector parallel to the
// sorted attribute list of its type, and ObjectView and GetAttr pair the two by position. Object
// and WithAttr both finish in ObjectInTypeOrder, which keeps the two at equal length.
const std::vector<Value>& NoValues() {
  static const std::vector<Value> kNone;
  return kNone;
}

}  // namespace

// The pair holds references into the type and the payload, so nothing is copied and both must
// outlive its use.
ObjectView::iterator::value_type ObjectView::iterator::operator*() const { return {name_->first, *value_}; }

std::size_t ObjectView::size() const { return values_ ? values_->size() : 0; }

ObjectView::iterator ObjectView::begin() const {
  // Two default iterators compare equal, so a loop over an empty view ends at once.
  if (!values_ || values_->empty()) return {};
  return {type_->attributes().data(), values_->data()};
}

ObjectView::iterator ObjectView::end() const {
  if (!values_ || values_->empty()) return {};
  return {type_->attributes().data() + values_->size(), values_->data() + values_->size()};
}

ObjectView::iterator ObjectView::find(std::string_view name) const {
  if (!values_) return end();
  const std::size_t i = type_->AttributeIndex(name);
  if (i == Type::kNoAttribute || i >= values_->size()) return end();
  return {type_->attributes().data() + i, values_->data() + i};
}

const Value& ObjectView::at(std::string_view name) const {
  iterator it = find(name);
  if (it == end()) throw std::out_of_range("no attribute \"" + std::string(name) + "\"");
  // The pair is a temporary, but its second member refers to the stored element, so the returned
  // reference stays valid after it.
  return (*it).second;
}

const std::vector<Value>& ObjectView::values() const { return values_ ? *values_ : NoValues(); }

ObjectView::operator std::map<std::string, Value>() const {
  std::map<std::string, Value> out;
  // Attributes come sorted by name, so the end is the right hint for each insertion.
  for (const auto& [name, v] : *this) out.emplace_hint(out.end(), name, v);
  return out;
}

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
  // Below this a copy costs less than the shared allocation would.
  constexpr std::size_t kSharedFrom = 4096;
  Value v;
  v.type_ = Type::String();
  v.state_ = State::kKnown;
  // A string of 4095 bytes stays inline; one of 4096 goes to shared storage.
  if (s.size() >= kSharedFrom) {
    v.data_ = std::make_shared<const std::string>(std::move(s));
  } else {
    v.data_ = std::move(s);
  }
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
  std::vector<Value> attrs;
  attrs.reserve(type.attributes().size());
  for (const auto& [name, at] : type.attributes()) {
    auto it = attributes.find(name);
    // Moving out is fine because the map was taken by value; names the type lacks are simply never
    // looked up.
    attrs.push_back(it == attributes.end() ? Null(at) : std::move(it->second));
  }
  return ObjectInTypeOrder(std::move(type), std::move(attrs));
}

Value Value::ObjectInTypeOrder(Type type, std::vector<Value> attributes) {
  const auto& types = type.attributes();
  // With three attributes in the type, five values lose the last two, while one value gains two
  // typed nulls below.
  if (attributes.size() > types.size()) attributes.resize(types.size());
  for (std::size_t i = attributes.size(); i < types.size(); ++i) attributes.push_back(Null(types[i].second));
  Value v;
  // Only now may the type be moved: `types` refers to its attributes and the filling above reads
  // them.
  v.type_ = std::move(type);
  v.state_ = State::kKnown;
  v.data_ = std::move(attributes);
  return v;
}

bool Value::IsWhollyKnown() const {
  if (IsUnknown()) return false;
  if (IsNull()) return true;
  // Lists and objects share this payload form, so one loop descends into both: a list holding a
  // null passes, one holding an unknown does not.
  if (const auto* l = std::get_if<std::vector<Value>>(&data_)) {
    for (const Value& e : *l) {
      if (!e.IsWhollyKnown()) return false;
    }
  }
  return true;
}

const std::string& Value::AsString() const {
  static const std::string kEmpty;
  if (const auto* s = std::get_if<std::string>(&data_)) return *s;
  if (const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&data_)) return **shared;
  return kEmpty;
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
  const auto* l = std::get_if<std::vector<Value>>(&data_);
  // The kind check keeps an object's attributes, held in the same variant alternative, from being
  // read as a list.
  return l && type_.kind() == Type::Kind::kList ? *l : NoValues();
}

ObjectView Value::AsObject() const {
  const auto* o = std::get_if<std::vector<Value>>(&data_);
  if (!o || type_.kind() != Type::Kind::kObject) return {};
  // The view borrows pointers into this value, so it must not outlive it or be used after it is
  // reassigned.
  return {&type_, o};
}

Value Value::GetAttr(std::string_view name) const {
  const std::size_t i = type_.AttributeIndex(name);
  if (i == Type::kNoAttribute) return Value();
  const Type& at = type_.attributes()[i].second;
  if (IsNull()) return Null(at);
  if (IsUnknown()) return Unknown(at);
  const std::vector<Value>& attrs = AsObject().values();
  return i < attrs.size() ? attrs[i] : Null(at);
}

Value Value::WithAttr(const std::string& name, Value v) const {
  const std::size_t i = type_.AttributeIndex(name);
  if (type_.kind() != Type::Kind::kObject || i == Type::kNoAttribute) return *this;
  std::vector<Value> attrs;
  if (IsKnown()) {
    attrs = AsObject().values();
  } else {
    attrs.reserve(type_.attributes().size());
    // Setting `a` on an unknown object of `a` and `b` gives a known object whose `b` is still
    // unknown.
    for (const auto& [n, at] : type_.attributes()) attrs.push_back(IsNull() ? Null(at) : Unknown(at));
  }
  attrs[i] = std::move(v);
  return ObjectInTypeOrder(type_, std::move(attrs));
}

std::shared_ptr<const std::string> Value::SharedString() const {
  const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&data_);
  return shared ? *shared : nullptr;
}

bool Value::operator==(const Value& other) const {
  if (state_ != other.state_ || !(type_ == other.type_)) return false;
  // Nulls and unknowns carry no payload, so equal types settle it; nulls of different types are
  // unequal.
  if (state_ != State::kKnown) return true;
  // A string may be held in either form.
  if (type_.kind() == Type::Kind::kString) return AsString() == other.AsString();
  // For lists and objects this compares the vectors element by element, which comes back to this
  // operator.
  return data_ == other.data_;
}

std::string Value::DebugString() const {
  if (IsNull()) return "null";
  if (IsUnknown()) return "unknown";
  switch (type_.kind()) {
    case Type::Kind::kString:
      // With the replace handler, invalid UTF-8 is substituted in the output instead of making
      // dump throw.
      return nlohmann::json(AsString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::Kind::kNumber:
      return AsNumber().String();
    case Type::Kind::kBool:
      return AsBool() ? "true" : "false";
    case Type::Kind::kList: {
      std::string out = "[";
      // A length above 1 means something follows the opening bracket, so the first element gets no
      // comma.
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
