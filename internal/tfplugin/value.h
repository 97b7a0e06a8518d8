// Terraform values: null, unknown or known, of the types the schemas use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tfplugin {

class Type {
 public:
  enum class Kind { kString, kNumber, kBool, kList, kObject, kDynamic };

  static Type String();
  static Type Number();
  static Type Bool();
  static Type List(Type element);
  static Type Object(std::vector<std::pair<std::string, Type>> attributes);  // kept sorted by name

  Kind kind() const { return kind_; }
  const Type& element() const;  // kList (a dynamic type for other kinds)
  const std::vector<std::pair<std::string, Type>>& attributes() const { return attributes_; }  // kObject
  const Type* attribute(std::string_view name) const;
  // cty's JSON type: "string", ["list","string"], ["object",{"a":"string"}].
  std::string JsonType() const;
  std::string FriendlyName() const;  // "string", "list of object", ...
  bool operator==(const Type& other) const;

 private:
  Kind kind_ = Kind::kDynamic;
  std::shared_ptr<const Type> element_;
  std::vector<std::pair<std::string, Type>> attributes_;
};

// A number: whole numbers that fit 64 bits are held exactly; other numbers as
// their decimal text (so no precision is lost on the way through).
class Number {
 public:
  Number() = default;
  explicit Number(std::int64_t v) : int_(v), is_int_(true) {}
  static std::optional<Number> FromDouble(double v);
  static std::optional<Number> FromDecimal(std::string_view text);

  bool is_int64() const { return is_int_; }
  std::int64_t int64() const { return int_; }
  double ToDouble() const;
  const std::string& decimal() const { return text_; }  // when !is_int64()
  std::string String() const;
  bool operator==(const Number& other) const;

 private:
  std::int64_t int_ = 0;
  bool is_int_ = true;
  std::string text_;
};

class Value {
 public:
  Value() = default;  // a null value of dynamic type
  static Value Null(Type type);
  static Value Unknown(Type type);
  static Value String(std::string s);
  static Value NumberValue(Number n);
  static Value Int64(std::int64_t n) { return NumberValue(Number(n)); }
  static Value Bool(bool b);
  static Value List(Type element, std::vector<Value> elements);
  // `attributes` should hold every attribute of `type`: missing ones are made
  // null and names the type lacks are dropped, so the value always matches it.
  static Value Object(Type type, std::map<std::string, Value> attributes);

  const Type& type() const { return type_; }
  bool IsNull() const { return state_ == State::kNull; }
  bool IsUnknown() const { return state_ == State::kUnknown; }
  bool IsKnown() const { return state_ == State::kKnown; }
  // No unknown anywhere inside: nulls count as known, so a null value is
  // wholly known too.
  bool IsWhollyKnown() const;

  // The accessors answer an empty value when this is not a known value of
  // the matching kind.
  const std::string& AsString() const;
  const Number& AsNumber() const;
  bool AsBool() const;
  const std::vector<Value>& AsList() const;
  const std::map<std::string, Value>& AsObject() const;
  // The attribute of a known object; a null value of the attribute's type when
  // this object is null, an unknown one when it is unknown.
  Value GetAttr(std::string_view name) const;
  // A copy with one attribute replaced; a null or unknown object first becomes
  // an object of nulls or unknowns. Names the type lacks leave it unchanged.
  Value WithAttr(const std::string& name, Value v) const;

  // Structural equality; two unknowns of the same type are equal.
  bool operator==(const Value& other) const;
  std::string DebugString() const;

 private:
  enum class State { kNull, kUnknown, kKnown };
  Type type_;
  State state_ = State::kNull;
  std::variant<std::monostate, std::string, Number, bool, std::vector<Value>, std::map<std::string, Value>> data_;
};

}  // namespace tfplugin
