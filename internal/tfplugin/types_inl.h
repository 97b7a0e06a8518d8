// The templates of types.h: binding model fields to object attributes.
#pragma once

#include <set>
#include <string>
#include <tuple>

namespace tfplugin {
namespace internal {

// One field type each; the non-template ones live in types.cpp.
Diagnostics ReadField(const Value& v, String& out, const Path& path);
Diagnostics ReadField(const Value& v, Int64& out, const Path& path);
Diagnostics WriteField(const String& in, const Type& type, Value& out, const Path& path);
Diagnostics WriteField(const Int64& in, const Type& type, Value& out, const Path& path);

// Shared checks, also in types.cpp.
Diagnostics ConversionError(const Path& path, const std::string& detail);
bool CheckKind(const Value& v, Type::Kind kind, const char* what, const Path& path, Diagnostics& diags);
Path AttrPath(const Path& base, std::string_view name);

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

template <class T>
Diagnostics WriteField(const List<T>& in, const Type& type, Value& out, const Path& path) {
  if (type.kind() != Type::Kind::kList) {
    return ConversionError(path, "the model holds a list, but the attribute is of type " + type.FriendlyName() + ".");
  }
  Diagnostics diags;
  if (in.IsNull()) {
    out = Value::Null(type);
  } else if (in.IsUnknown()) {
    out = Value::Unknown(type);
  } else {
    std::vector<Value> elements(in.Elements().size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      diags.Append(
          ToValue(in.Elements()[i], type.element(), elements[i], path.ElementAt(static_cast<std::int64_t>(i))));
    }
    out = Value::List(type.element(), std::move(elements));
  }
  return diags;
}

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
  std::set<std::string, std::less<>> seen;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              seen.emplace(field.name);
              const Path p = internal::AttrPath(path, field.name);
              if (object.type().attribute(field.name) == nullptr) {
                diags.Append(internal::ConversionError(
                    p, "the model field \"" + std::string(field.name) + "\" has no attribute in the object."));
                return;
              }
              diags.Append(internal::ReadField(object.GetAttr(field.name), out.*(field.member), p));
            }(),
            ...);
      },
      M::Fields());
  for (const auto& [name, at] : object.type().attributes()) {
    if (seen.count(name) == 0) {
      diags.Append(internal::ConversionError(internal::AttrPath(path, name),
                                             "the object attribute \"" + name + "\" has no field in the model."));
    }
  }
  return diags;
}

template <class M>
Diagnostics ToValue(const M& model, const Type& type, Value& out, const Path& path) {
  Diagnostics diags;
  if (type.kind() != Type::Kind::kObject) {
    return internal::ConversionError(path, "an object type is required, got " + type.FriendlyName() + ".");
  }
  std::map<std::string, Value> attrs;
  std::set<std::string, std::less<>> seen;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              seen.emplace(field.name);
              const Path p = internal::AttrPath(path, field.name);
              const Type* at = type.attribute(field.name);
              if (at == nullptr) {
                diags.Append(internal::ConversionError(
                    p, "the model field \"" + std::string(field.name) + "\" has no attribute in the object type."));
                return;
              }
              Value v;
              diags.Append(internal::WriteField(model.*(field.member), *at, v, p));
              attrs[std::string(field.name)] = std::move(v);
            }(),
            ...);
      },
      M::Fields());
  for (const auto& [name, at] : type.attributes()) {
    if (seen.count(name) == 0) {
      diags.Append(internal::ConversionError(internal::AttrPath(path, name),
                                             "the object attribute \"" + name + "\" has no field in the model."));
    }
  }
  if (!diags.HasError()) out = Value::Object(type, std::move(attrs));
  return diags;
}

}  // namespace tfplugin
