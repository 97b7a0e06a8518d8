// IsNil: whether a value counts as absent.
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zoderavi {

// True for no value at all, an empty optional, a null pointer or function, and
// a fixed-size array whose elements all hold their zero value. An existing
// container (even empty), a number, a string or a structure is not nil.
template <class T>
bool IsNil(const T& value);

bool IsNil(std::nullptr_t);

}  // namespace zoderavi

#include "zoderavi/runtime/isnil_inl.h"
