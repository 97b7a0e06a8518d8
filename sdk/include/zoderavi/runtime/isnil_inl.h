// Template part of isnil.h.
#pragma once

#include <any>
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zoderavi {
namespace internal {

// Decides at compile time, from a value's static type, how its absence is tested. IsNil strips the
// qualifiers and calls the matching IsNilTraits specialization; types without one land in this
// primary template and are never nil.
template <class T>
struct IsNilTraits {
  static bool Nil(const T&) { return false; }
};

template <class T>
struct IsNilTraits<T*> {
  static bool Nil(T* const& p) { return p == nullptr; }
};

template <class T>
struct IsNilTraits<std::optional<T>> {
  // Looks only at the outer layer: an optional holding a null pointer is not nil.
  static bool Nil(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct IsNilTraits<std::shared_ptr<T>> {
  static bool Nil(const std::shared_ptr<T>& p) { return p == nullptr; }
};

template <class T, class D>
struct IsNilTraits<std::unique_ptr<T, D>> {
  static bool Nil(const std::unique_ptr<T, D>& p) { return p == nullptr; }
};

template <class T>
struct IsNilTraits<std::weak_ptr<T>> {
  // Also true once the last owner has released the object, so the answer can change between calls.
  static bool Nil(const std::weak_ptr<T>& p) { return p.expired(); }
};

template <class Sig>
struct IsNilTraits<std::function<Sig>> {
  static bool Nil(const std::function<Sig>& f) { return !f; }
};

template <>
struct IsNilTraits<std::any> {
  static bool Nil(const std::any& v) { return !v.has_value(); }
};

template <>
struct IsNilTraits<std::nullptr_t> {
  static bool Nil(std::nullptr_t) { return true; }
};

// A fixed-size array is nil when every element holds its zero value; element
// types without equality are never nil.
template <class T, std::size_t N>
struct IsNilTraits<std::array<T, N>> {
  static bool Nil(const std::array<T, N>& a) {
    // Elements are compared by ==, not by IsNil: {0, 0} is nil, {0, 7} stops at the 7, and a
    // zero-length array is nil.
    if constexpr (std::equality_comparable<T> && std::is_default_constructible_v<T>) {
      const T zero{};
      for (const T& element : a) {
        if (!(element == zero)) return false;
      }
      return true;
    } else {
      return false;
    }
  }
};

}  // namespace internal

template <class T>
bool IsNil(const T& value) {
  return internal::IsNilTraits<std::remove_cv_t<T>>::Nil(value);
}

// Defined in a header, so inline keeps several including sources from clashing at link time.
inline bool IsNil(std::nullptr_t) { return true; }

}  // namespace zoderavi
