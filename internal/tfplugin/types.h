// Model field types and the binding between models and Terraform values.
//
// A model is a struct whose fields are String, Int64 or List<Item>, with a
// static Fields() that names them:
//
//   struct serverItem {
//     tfplugin::String ID;
//     static constexpr auto Fields() { return std::make_tuple(tfplugin::Field("id", &serverItem::ID)); }
//   };
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

class String {
 public:
  String() = default;  // null
  static String Null() { return String(); }
  static String Unknown() {
    String s;
    s.state_ = kUnknown;
    return s;
  }
  static String Known(std::string v) {
    String s;
    s.state_ = kKnown;
    s.value_ = std::move(v);
    return s;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsUnknown() const { return state_ == kUnknown; }
  bool IsKnown() const { return state_ == kKnown; }
  // The text when known, otherwise the empty text.
  const std::string& ValueString() const { return value_; }
  bool operator==(const String&) const = default;

 private:
  enum State { kNull, kUnknown, kKnown };
  State state_ = kNull;
  std::string value_;
};

class Int64 {
 public:
  Int64() = default;  // null
  static Int64 Null() { return Int64(); }
  static Int64 Unknown() {
    Int64 v;
    v.state_ = kUnknown;
    return v;
  }
  static Int64 Known(std::int64_t n) {
    Int64 v;
    v.state_ = kKnown;
    v.value_ = n;
    return v;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsUnknown() const { return state_ == kUnknown; }
  bool IsKnown() const { return state_ == kKnown; }
  std::int64_t ValueInt64() const { return value_; }
  bool operator==(const Int64&) const = default;

 private:
  enum State { kNull, kUnknown, kKnown };
  State state_ = kNull;
  std::int64_t value_ = 0;
};

template <class T>
class List {
 public:
  List() = default;  // null
  static List Null() { return List(); }
  static List Unknown() {
    List l;
    l.state_ = kUnknown;
    return l;
  }
  static List Known(std::vector<T> elements) {
    List l;
    l.state_ = kKnown;
    l.elements_ = std::move(elements);
    return l;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsUnknown() const { return state_ == kUnknown; }
  bool IsKnown() const { return state_ == kKnown; }
  const std::vector<T>& Elements() const { return elements_; }

 private:
  enum State { kNull, kUnknown, kKnown };
  State state_ = kNull;
  std::vector<T> elements_;
};

template <class M, class F>
struct FieldRef {
  std::string_view name;
  F M::*member;
};
template <class M, class F>
constexpr FieldRef<M, F> Field(std::string_view name, F M::*member) {
  return {name, member};
}

// Reads an object value into a model; every attribute of the object must have
// a field and every field an attribute.
template <class M>
Diagnostics FromValue(const Value& object, M& out, const Path& path = Path());
// Builds the object value of `type` from a model.
template <class M>
Diagnostics ToValue(const M& model, const Type& type, Value& out, const Path& path = Path());

}  // namespace tfplugin

#include "internal/tfplugin/types_inl.h"
