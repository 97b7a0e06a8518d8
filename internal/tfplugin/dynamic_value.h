// A value as the host sends it: encoded bytes whose type only the schema of
// the call's object type tells. Reading it is the framework's job, because
// only the framework knows which schema applies.
#pragma once

#include <string>
#include <utility>

#include "internal/tfplugin/value.h"

namespace tfplugin::internal {

struct DynamicValue {
  std::string msgpack;
  std::string json;

  // The msgpack form of `value`, as this provider sends values.
  static DynamicValue Of(const Value& value);
};

// The value in `dv` (msgpack preferred, else JSON; neither is a null of
// `type`), and an error text (empty on success).
std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type);

}  // namespace tfplugin::internal
