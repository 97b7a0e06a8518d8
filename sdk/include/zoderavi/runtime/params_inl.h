// Template part of params.h: converting C++ values into ParamValue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/time.h"

namespace zoderavi::internal {

// A readable (demangled) name of a C++ type, for "<type> value".
std::string ReadableTypeName(const std::type_info& type);

namespace param_traits {

// Each trait here is a primary template that says no and specialisations that say yes.
// ToParamValue strips const and references before asking, so the specialisations need not cover
// them.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
// Only maps keyed by std::string match; a std::map<int, V> falls through to the Unsupported branch
// of ToParamValue.
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

// Checks only that the call compiles. ToParamValue also needs the result to unpack into a map form
// and an error.
template <class T>
concept HasToMap = requires(const T& v) {
  v.ToMap();
};
template <class T>
concept HasToJson = requires(const T& v) {
  { v.ToJson() } -> std::convertible_to<nlohmann::json>;
};

}  // namespace param_traits

// The first matching branch wins, so narrow types must stay ahead of broader ones. Wrappers and
// containers recurse: an optional holding the vector {1, 2} becomes a List of two int64 values,
// and an empty optional becomes Null.
template <class V>
ParamValue ToParamValue(const V& value) {
  using T = std::remove_cvref_t<V>;
  using S = ParamValue::Storage;
  if constexpr (std::is_same_v<T, ParamValue>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return FromJson(nlohmann::json(value));
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return ParamValue();
  } else if constexpr (param_traits::IsOptional<T>::value) {
    if (!value.has_value()) return ParamValue();
    return ToParamValue(*value);
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    // Must stay ahead of the general pointer branch, which would follow the pointer and turn "abc"
    // into 97, the code of its first character.
    if (value == nullptr) return ParamValue();
    return ParamValue(S(std::string(value)));
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
    // A string literal lands here, because a reference parameter keeps it an array. The text ends
    // at the first NUL.
    return ParamValue(S(std::string(value)));
  } else if constexpr (std::is_pointer_v<T> || param_traits::IsSmartPtr<T>::value) {
    // A reference is handled as the value it refers to; an unset one as no value.
    if (value == nullptr) return ParamValue();
    return ToParamValue(*value);
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool is an integral type too; behind the integer branches, true would be stored as the
    // number 1.
    return ParamValue(S(value));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return ParamValue(S(static_cast<std::int64_t>(value)));
  } else if constexpr (std::is_integral_v<T>) {
    return ParamValue(S(static_cast<std::uint64_t>(value)));
  } else if constexpr (std::is_same_v<T, float>) {
    // Kept as float, since widening 0.1f to double gives 0.10000000149011612 and loses the short
    // form.
    return ParamValue(S(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return ParamValue(S(static_cast<double>(value)));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return ParamValue(S(std::string(value)));
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return ParamValue(S(value));
  } else if constexpr (param_traits::HasToMap<T>) {
    auto [map, err] = value.ToMap();
    // The return type has no room for an error, so only the marker travels on and the error's text
    // is dropped.
    if (err) return ParamValue(S(ParamValue::MapFormFailed{}));
    return FromJson(nlohmann::json(map));
  } else if constexpr (param_traits::HasToJson<T>) {
    return FromJson(nlohmann::json(value.ToJson()));
  } else if constexpr (std::is_enum_v<T>) {
    // Reached only by enums, which are stored as their number: a value 2 over int becomes int64 2.
    return ToParamValue(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (param_traits::IsList<T>::value) {
    ParamValue::List list;
    list.reserve(value.size());
    // An absent element becomes Null and keeps its place in the list.
    for (const auto& element : value) list.push_back(ToParamValue(element));
    return ParamValue(S(std::move(list)));
  } else if constexpr (param_traits::IsStringMap<T>::value) {
    ParamValue::Map map;
    // The target map is sorted, so an unordered_map comes out in key order.
    for (const auto& [k, v] : value) map.emplace(k, ToParamValue(v));
    return ParamValue(S(std::move(map)));
  } else if constexpr (param_traits::IsVariant<T>::value) {
    return std::visit([](const auto& alternative) { return ToParamValue(alternative); }, value);
  } else {
    // A type that no branch knows still compiles and shows up only at run time, by name.
    return ParamValue(S(ParamValue::Unsupported{ReadableTypeName(typeid(T))}));
  }
}

}  // namespace zoderavi::internal
