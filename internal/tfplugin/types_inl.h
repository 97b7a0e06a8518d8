// The templates of types.h: binding model fields to object attributes.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/msgpack_writer.h"

namespace tfplugin {
namespace internal {

// One field type each; the non-template ones live in types.cpp.
Diagnostics ReadField(const Value& v, String& out, const Path& path);
Diagnostics ReadField(const Value& v, Int64& out, const Path& path);

// Shared checks, also in types.cpp.
Diagnostics ConversionError(const Path& path, const std::string& detail);
bool CheckKind(const Value& v, Type::Kind kind, const char* what, const Path& path, Diagnostics& diags);
Path AttrPath(const Path& base, std::string_view name);
// The error for a model field whose attribute is of another kind; empty when
// the kinds agree.
std::string FieldKindMismatch(Type::Kind field, const Type& attribute);

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};

// The attribute kind a field type binds to.
template <class F>
constexpr Type::Kind KindOfField() {
  if constexpr (std::is_same_v<F, String>) {
    return Type::Kind::kString;
  } else if constexpr (std::is_same_v<F, Int64>) {
    return Type::Kind::kNumber;
  } else {
    static_assert(IsList<F>::value, "model fields are String, Int64 or List<Item>");
    return Type::Kind::kList;
  }
}

template <class T>
Diagnostics ReadField(const Value& v, List<T>& out, const Path& path) {
  Diagnostics diags;
  if (!CheckKind(v, Type::Kind::kList, "list", path, diags)) return diags;
  if (v.IsNull()) {
    out = List<T>::Null();
  } else if (v.IsUnknown()) {
    out = List<T>::Unknown();
  } else {
    std::vector<T> elements(v.AsList().size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      diags.Append(FromValue(v.AsList()[i], elements[i], path.ElementAt(static_cast<std::int64_t>(i))));
    }
    out = List<T>::Known(std::move(elements));
  }
  return diags;
}

// Calls f(field) for the field at `index` of a Fields() tuple.
template <class Tuple, class F, std::size_t... I>
void VisitField(const Tuple& fields, std::size_t index, F&& f, std::index_sequence<I...>) {
  ((index == I ? (f(std::get<I>(fields)), 0) : 0), ...);
}

// How the fields of model M line up with the attributes of one object type:
// checked once for a whole list of models rather than once per element.
template <class M>
struct Layout {
  static constexpr std::size_t kFields = std::tuple_size_v<decltype(M::Fields())>;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> field_of_attribute;  // in the type's attribute order
  Diagnostics diags;

  Layout(const Type& type, const Path& path) {
    if (type.kind() != Type::Kind::kObject) {
      diags.Append(ConversionError(path, "an object type is required, got " + type.FriendlyName() + "."));
      return;
    }
    const auto& attributes = type.attributes();
    field_of_attribute.assign(attributes.size(), kNone);
    std::vector<bool> claimed(attributes.size(), false);
    std::size_t k = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const std::size_t index = k++;
                const std::size_t i = type.AttributeIndex(field.name);
                if (i == Type::kNoAttribute) {
                  diags.Append(ConversionError(
                      AttrPath(path, field.name),
                      "the model field \"" + std::string(field.name) + "\" has no attribute in the object type."));
                  return;
                }
                claimed[i] = true;
                using F = std::remove_cvref_t<decltype(std::declval<const M&>().*(field.member))>;
                const std::string mismatch = FieldKindMismatch(KindOfField<F>(), attributes[i].second);
                if (!mismatch.empty()) {
                  diags.Append(ConversionError(AttrPath(path, field.name), mismatch));
                  return;
                }
                field_of_attribute[i] = index;
              }(),
              ...);
        },
        M::Fields());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (claimed[i]) continue;
      diags.Append(ConversionError(AttrPath(path, attributes[i].first),
                                   "the object attribute \"" + attributes[i].first + "\" has no field in the model."));
    }
  }
};

// Writes models into one msgpack buffer.
class ModelWriter {
 public:
  MsgpackWriter w;
  bool wholly_known = true;
  Diagnostics diags;

  void Write(const String& s) {
    if (s.IsNull()) {
      w.Nil();
    } else if (s.IsUnknown()) {
      w.Unknown();
      wholly_known = false;
    } else {
      w.String(s.ValueString());
    }
  }
  void Write(const Int64& n) {
    if (n.IsNull()) {
      w.Nil();
    } else if (n.IsUnknown()) {
      w.Unknown();
      wholly_known = false;
    } else {
      w.Int64(n.ValueInt64());
    }
  }
  template <class T>
  void Write(const List<T>& list, const Type& type, const Path& path) {
    if (list.IsNull()) {
      w.Nil();
      return;
    }
    if (list.IsUnknown()) {
      w.Unknown();
      wholly_known = false;
      return;
    }
    const std::size_t count = list.size();
    w.ArrayHeader(count);
    if (count == 0) return;
    // A mismatch between the item model and the element type is reported
    // once, at the first element.
    const Layout<T> layout(type.element(), path.ElementAt(0));
    if (layout.diags.HasError()) {
      diags.Append(layout.diags);
      return;
    }
    const std::size_t start = w.size();
    list.ForEach([&](std::size_t i, const T& element) {
      Object(element, layout, type.element(), path, &i);
      if (i == 0 && count > 1) {
        // The others are most likely about as long: room for them at once,
        // with some to spare, keeps a long list from being copied as it grows.
        // Reserved room that is never written costs no memory.
        const std::size_t first = w.size() - start;
        w.Reserve(w.size() + first * (count - 1) / 2 * 3);
      }
    });
  }

  // Writes one object; its path is `base`, or element `*index` of `base`,
  // spelt out only for a nested list.
  template <class M>
  void Object(const M& model, const Layout<M>& layout, const Type& type, const Path& base, const std::size_t* index) {
    const auto& attributes = type.attributes();
    const auto fields = M::Fields();
    w.MapHeader(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      w.String(attributes[i].first);
      VisitField(
          fields, layout.field_of_attribute[i],
          [&](const auto& field) {
            const auto& value = model.*(field.member);
            using F = std::remove_cvref_t<decltype(value)>;
            if constexpr (IsList<F>::value) {
              const Path at = index == nullptr ? base : base.ElementAt(static_cast<std::int64_t>(*index));
              Write(value, attributes[i].second, AttrPath(at, field.name));
            } else {
              Write(value);
            }
          },
          std::make_index_sequence<Layout<M>::kFields>());
    }
  }
};

}  // namespace internal

template <class M>
Diagnostics FromValue(const Value& object, M& out, const Path& path) {
  Diagnostics diags;
  if (object.type().kind() != Type::Kind::kObject) {
    return internal::ConversionError(
        path, "an object is required, got a value of type " + object.type().FriendlyName() + ".");
  }
  if (object.IsNull() || object.IsUnknown()) {
    return internal::ConversionError(path, std::string("the object is ") + (object.IsNull() ? "null" : "unknown") +
                                               ", so it cannot be read into the model.");
  }
  const auto& attributes = object.type().attributes();
  const std::vector<Value>& values = object.AsObject().values();
  std::vector<bool> bound(attributes.size(), false);
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const Path p = internal::AttrPath(path, field.name);
              const std::size_t i = object.type().AttributeIndex(field.name);
              if (i == Type::kNoAttribute) {
                diags.Append(internal::ConversionError(
                    p, "the model field \"" + std::string(field.name) + "\" has no attribute in the object."));
                return;
              }
              bound[i] = true;
              diags.Append(internal::ReadField(values[i], out.*(field.member), p));
            }(),
            ...);
      },
      M::Fields());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (!bound[i]) {
      diags.Append(
          internal::ConversionError(internal::AttrPath(path, attributes[i].first),
                                    "the object attribute \"" + attributes[i].first + "\" has no field in the model."));
    }
  }
  return diags;
}

template <class M>
Diagnostics EncodeModel(const M& model, const Type& type, EncodedModel& out) {
  const internal::Layout<M> layout(type, Path());
  if (layout.diags.HasError()) return layout.diags;
  internal::ModelWriter writer;
  writer.Object(model, layout, type, Path(), nullptr);
  if (writer.diags.HasError()) return std::move(writer.diags);
  out.msgpack = writer.w.Take();
  out.wholly_known = writer.wholly_known;
  return std::move(writer.diags);
}

template <class M>
Diagnostics ToValue(const M& model, const Type& type, Value& out, const Path& path) {
  const internal::Layout<M> layout(type, path);
  if (layout.diags.HasError()) return layout.diags;
  internal::ModelWriter writer;
  writer.Object(model, layout, type, path, nullptr);
  if (writer.diags.HasError()) return std::move(writer.diags);
  // The one way from a model to a value is its msgpack form, so that a value
  // and the bytes the host receives cannot disagree.
  auto [value, err] = DecodeMsgpack(writer.w.bytes(), type);
  if (!err.empty()) return internal::ConversionError(path, err);
  out = std::move(value);
  return std::move(writer.diags);
}

}  // namespace tfplugin
