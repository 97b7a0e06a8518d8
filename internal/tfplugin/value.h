// Terraform values: null, unknown or known, of the types the schemas use.
#pragma once

#include <cstddef>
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
  const Type& element() const;                                          // kList (a dynamic type for other kinds)
  const std::vector<std::pair<std::string, Type>>& attributes() const;  // kObject, sorted by name
  const Type* attribute(std::string_view name) const;
  // The position of an attribute in attributes(), or kNoAttribute.
  static constexpr std::size_t kNoAttribute = static_cast<std::size_t>(-1);
  std::size_t AttributeIndex(std::string_view name) const;
  // cty's JSON type: "string", ["list","string"], ["object",{"a":"string"}].
  std::string JsonType() const;
  std::string FriendlyName() const;  // "string", "list of object", ...
  bool operator==(const Type& other) const;

 private:
  // What a list or object type holds; shared, so that copying a type (every
  // value carries one) is a pointer copy.
  struct Node;

  Kind kind_ = Kind::kDynamic;
  std::shared_ptr<const Node> node_;  // null for the primitive types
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

class Value;

// The attributes of a known object, by name, in the order of its type (by
// name). Reads like a const std::map<std::string, Value>.
class ObjectView {
 public:
  class iterator {
   public:
    using value_type = std::pair<const std::string&, const Value&>;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const std::pair<std::string, Type>* name, const Value* value) : name_(name), value_(value) {}
    value_type operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return value_ == other.value_; }

   private:
    const std::pair<std::string, Type>* name_ = nullptr;
    const Value* value_ = nullptr;
  };

  ObjectView() = default;
  ObjectView(const Type* type, const std::vector<Value>* values) : type_(type), values_(values) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  iterator begin() const;
  iterator end() const;
  std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
  iterator find(std::string_view name) const;
  // Throws std::out_of_range for a name the type lacks, as std::map::at does.
  const Value& at(std::string_view name) const;
  // The values in the order of the type's attributes.
  const std::vector<Value>& values() const;
  operator std::map<std::string, Value>() const;  // NOLINT: reads like the map it replaced

 private:
  const Type* type_ = nullptr;
  const std::vector<Value>* values_ = nullptr;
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
  // `attributes` in the order of type.attributes(); a shorter vector is filled
  // with nulls and extra values are dropped.
  static Value ObjectInTypeOrder(Type type, std::vector<Value> attributes);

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
  ObjectView AsObject() const;
  // The attribute of a known object; a null value of the attribute's type when
  // this object is null, an unknown one when it is unknown.
  Value GetAttr(std::string_view name) const;
  // A copy with one attribute replaced; a null or unknown object first becomes
  // an object of nulls or unknowns. Names the type lacks leave it unchanged.
  Value WithAttr(const std::string& name, Value v) const;

  // The storage of a long known string, which copies share; null for a short
  // one (held inline) and for other values.
  std::shared_ptr<const std::string> SharedString() const;

  // Structural equality; two unknowns of the same type are equal.
  bool operator==(const Value& other) const;
  std::string DebugString() const;

 private:
  enum class State : std::uint8_t { kNull, kUnknown, kKnown };
  Type type_;
  State state_ = State::kNull;
  // A list's elements, or an object's attributes in the order of its type. A
  // long string is shared, so that a value copied on its way through planning
  // (a configured text of megabytes, a record's JSON) is not copied with it.
  std::variant<std::monostate, std::string, Number, bool, std::vector<Value>, std::shared_ptr<const std::string>> data_;
};

inline ObjectView::iterator& ObjectView::iterator::operator++() {
  ++name_;
  ++value_;
  return *this;
}

}  // namespace tfplugin
