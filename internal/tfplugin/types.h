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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // A known text that shares the storage of a long string value, so that a
  // model read from a plan holds no second copy of a text of megabytes.
  static String Shared(std::shared_ptr<const std::string> v) {
    String s;
    s.state_ = kKnown;
    s.shared_ = std::move(v);
    return s;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsUnknown() const { return state_ == kUnknown; }
  bool IsKnown() const { return state_ == kKnown; }
  // The text when known, otherwise the empty text.
  const std::string& ValueString() const { return shared_ ? *shared_ : value_; }
  bool operator==(const String& other) const { return state_ == other.state_ && ValueString() == other.ValueString(); }

 private:
  enum State { kNull, kUnknown, kKnown };
  State state_ = kNull;
  std::string value_;
  std::shared_ptr<const std::string> shared_;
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
  // A known list of `count` elements that `make(index, element)` fills one at
  // a time while the list is written, so that a long list does not exist a
  // second time beside what it is made from. `make` receives a fresh element
  // each time and may run more than once for one index.
  static List Generated(std::size_t count, std::function<void(std::size_t, T&)> make) {
    List l;
    l.state_ = kKnown;
    l.count_ = count;
    l.make_ = std::make_shared<const std::function<void(std::size_t, T&)>>(std::move(make));
    return l;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsUnknown() const { return state_ == kUnknown; }
  bool IsKnown() const { return state_ == kKnown; }
  std::size_t size() const { return make_ ? count_ : elements_.size(); }
  // The elements; those of a generated list are all made on this first call.
  const std::vector<T>& Elements() const {
    if (make_) {
      std::vector<T> made(count_);
      for (std::size_t i = 0; i < count_; ++i) (*make_)(i, made[i]);
      elements_ = std::move(made);
      make_.reset();
    }
    return elements_;
  }
  // Calls fn(index, element) for each element in order; a generated list
  // makes each element just before its call.
  template <class F>
  void ForEach(F&& fn) const {
    if (!make_) {
      for (std::size_t i = 0; i < elements_.size(); ++i) fn(i, elements_[i]);
      return;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      T element{};
      (*make_)(i, element);
      fn(i, std::as_const(element));
    }
  }

 private:
  enum State { kNull, kUnknown, kKnown };
  State state_ = kNull;
  // A generated list is made on demand; like any value, one list is used by
  // one call at a time.
  mutable std::vector<T> elements_;
  std::size_t count_ = 0;
  mutable std::shared_ptr<const std::function<void(std::size_t, T&)>> make_;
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

// A model written straight in the msgpack form of its object type (attributes
// in the type's order), without building a Value on the way.
struct EncodedModel {
  std::string msgpack;
  bool wholly_known = true;  // no unknown anywhere inside
};
template <class M>
Diagnostics EncodeModel(const M& model, const Type& type, EncodedModel& out);

}  // namespace tfplugin

#include "internal/tfplugin/types_inl.h"
