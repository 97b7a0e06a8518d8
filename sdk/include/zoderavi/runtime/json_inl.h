// Template part of json.h: decoding and writing one property of a model.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json_reader.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi::internal {

namespace json_traits {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept HasDecodeFrom = requires(T& v, JsonReader& reader, const DecodeContext& ctx) {
  { v.DecodeFrom(reader, ctx) } -> std::same_as<Error>;
};
template <class T>
concept HasToMap = requires(const T& v) {
  v.ToMap();
};
template <class T>
concept HasToJson = requires(const T& v) {
  { v.ToJson() } -> std::convertible_to<nlohmann::json>;
};
template <class T>
concept HasName = requires {
  std::string_view(T::kName);
};

template <class T>
inline constexpr bool kIsScalar =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, bool> ||
    std::is_same_v<T, Timestamp> || std::is_same_v<T, FreeFormObject>;

template <class T>
inline constexpr bool kUnsupported = false;

// The type's name in type-mismatch texts.
template <class T>
std::string TypeNameOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "int32";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return "time.Time";
  } else if constexpr (std::is_same_v<T, FreeFormObject>) {
    return "map[string]interface {}";
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeNameOf<typename T::value_type>();
  } else if constexpr (HasName<T>) {
    return std::string(T::kName);
  } else {
    return "value";
  }
}

}  // namespace json_traits

template <class Assign>
Error DecodeObject(JsonReader& reader, std::string_view model_name, std::span<const std::string_view> keys,
                   Assign&& assign) {
  const JsonKind kind = reader.Peek();
  if (kind != JsonKind::kObject) {
    reader.Skip();
    return TypeMismatch(kind, "", "", model_name);
  }
  reader.BeginObject();
  Error first;
  std::string_view name;
  std::size_t next = 0;
  while (reader.NextMember(name)) {
    const std::size_t index = MatchKey(keys, name, next);
    if (index == keys.size()) {
      reader.Skip();  // unknown members are dropped
      continue;
    }
    next = index + 1;
    Error err = assign(index, reader);
    if (err && !first) first = std::move(err);
  }
  return first;
}

// Fills `out`, which holds a default value, from the next value; a null
// leaves it so. Used for list elements, which are made in place.
template <class T>
Error DecodeElement(JsonReader& reader, T& out, std::string_view model_name, std::string_view key,
                    const DecodeContext& ctx) {
  if constexpr (json_traits::HasDecodeFrom<T> && json_traits::HasToMap<T>) {
    const JsonKind kind = reader.Peek();
    if (kind == JsonKind::kObject) return out.DecodeFrom(reader, ctx);
  }
  std::optional<T> value;
  Error err = DecodeField(reader, value, model_name, key, ctx);
  if (value.has_value()) out = std::move(*value);
  return err;
}

template <class T>
Error DecodeField(JsonReader& reader, std::optional<T>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext& ctx) {
  const JsonKind kind = reader.Peek();
  if (kind == JsonKind::kNull || kind == JsonKind::kInvalid) {
    reader.Skip();
    out.reset();
    return {};
  }
  if constexpr (json_traits::kIsScalar<T>) {
    return DecodeValue(reader, out, model_name, key, ctx);
  } else if constexpr (json_traits::IsVector<T>::value) {
    // XML has no arrays: one element stands for a list of one.
    if (kind != JsonKind::kArray && !ctx.from_xml) {
      reader.Skip();
      return TypeMismatch(kind, model_name, key, json_traits::TypeNameOf<T>());
    }
    T list;
    Error first;
    auto add = [&] {
      list.emplace_back();
      Error err = DecodeElement(reader, list.back(), model_name, key, ctx);
      if (err && !first) first = err;
    };
    if (kind == JsonKind::kArray) {
      reader.BeginArray();
      const std::size_t start = reader.remaining();
      while (reader.NextElement()) {
        add();
        if (list.size() == 1) {
          // The other elements are most likely about as long as the first:
          // room for them at once (and some to spare) keeps a long list from
          // being moved as it grows. Never more room than twice the text
          // left would take in elements; room that cannot be had is simply
          // not taken.
          const std::size_t first_bytes = std::max<std::size_t>(16, start - reader.remaining());
          const std::size_t guess = 1 + reader.remaining() / first_bytes * 5 / 4;
          const std::size_t bound = 1 + reader.remaining() * 2 / sizeof(typename T::value_type);
          try {
            list.reserve(std::min(guess, bound));
          } catch (const std::exception&) {
          }
        }
      }
      // A guess far off (a short first element before long ones) gives the
      // room back: a list keeps at most twice what it holds.
      if (list.capacity() > 2 * list.size() + 16) list.shrink_to_fit();
    } else {
      add();
    }
    out = std::move(list);
    return first;
  } else if constexpr (json_traits::HasDecodeFrom<T>) {
    T value{};
    if constexpr (json_traits::HasToMap<T>) {
      // A model: an object, or from XML an element without children.
      if (kind == JsonKind::kString && ctx.from_xml) {
        std::string text;
        reader.ReadString(text);
        if (!text.empty()) return TypeMismatch(kind, model_name, key, json_traits::TypeNameOf<T>());
        JsonReader empty("{}");
        Error err = value.DecodeFrom(empty, ctx);
        out = std::move(value);
        return err;
      }
      if (kind != JsonKind::kObject) {
        reader.Skip();
        return TypeMismatch(kind, model_name, key, json_traits::TypeNameOf<T>());
      }
      Error err = value.DecodeFrom(reader, ctx);
      // Kept as far as it was decoded, like the other members.
      out = std::move(value);
      return err;
    } else {
      // An enumeration: a refused value leaves the property as it was.
      Error err = value.DecodeFrom(reader, ctx);
      if (err) return err;
      out = std::move(value);
      return {};
    }
  } else {
    static_assert(json_traits::kUnsupported<T>, "DecodeField: unsupported property type");
    return {};
  }
}

template <class M>
Error UnmarshalInto(M& target, std::string_view text) {
  JsonReader reader(text);
  if constexpr (json_traits::HasToMap<M>) {
    // A JSON null leaves the model as it is.
    if (reader.Peek() == JsonKind::kNull) {
      reader.ReadNull();
      return reader.Finish() ? Error() : reader.SyntaxError();
    }
  }
  M value = target;
  Error err = value.DecodeFrom(reader, DecodeContext{});
  if (!reader.Finish()) return reader.SyntaxError();
  target = std::move(value);
  return err;
}

namespace json_traits {

template <class T>
nlohmann::json ToJsonValue(const T& value, Error& err) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, bool>) {
    return nlohmann::json(value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    auto [text, format_err] = value.Format();
    if (format_err) {
      err = format_err;
      return nullptr;
    }
    return nlohmann::json(std::move(text));
  } else if constexpr (std::is_same_v<T, FreeFormObject>) {
    // FreeFormObject{} is JSON null; as a property it stands for an empty object.
    if (value.is_null()) return nlohmann::json::object();
    if (!value.is_object()) {
      err = Error::Plain(std::string("json: a free-form object must be a JSON object, not ") + value.type_name());
      return nullptr;
    }
    return value;
  } else if constexpr (IsVector<T>::value) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : value) {
      Error element_err;
      nlohmann::json item = ToJsonValue(element, element_err);
      if (element_err) {
        err = element_err;
        return nullptr;
      }
      array.push_back(std::move(item));
    }
    return array;
  } else if constexpr (HasToMap<T>) {
    auto [map, map_err] = value.ToMap();
    if (map_err) {
      err = map_err;
      return nullptr;
    }
    return nlohmann::json(std::move(map));
  } else if constexpr (HasToJson<T>) {
    return nlohmann::json(value.ToJson());
  } else {
    static_assert(kUnsupported<T>, "PutField: unsupported property type");
    return nullptr;
  }
}

}  // namespace json_traits

template <class T>
void PutField(nlohmann::json& map, std::string_view key, const std::optional<T>& value, Error& err) {
  if (!value.has_value()) return;
  Error value_err;
  nlohmann::json json = json_traits::ToJsonValue(*value, value_err);
  if (value_err) {
    if (!err) err = value_err;
    return;
  }
  map[std::string(key)] = std::move(json);
}

}  // namespace zoderavi::internal
