// Wire forms of values: DynamicValue msgpack (unknown as the msgpack
// extension), DynamicValue JSON, and the JSON of a stored state.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/tfplugin/value.h"

namespace tfplugin {

// Decodes msgpack against `type`. Any extension with a payload of at most one
// byte (type 0), or type 12 (refined unknown), is an unknown value. Objects must
// carry every attribute and no other. Returns the value and an error text
// (empty on success).
// Long top-level texts equal to those of `sharing` (an object of the same
// type) share its storage instead of being copied: the host sends a
// configured text in the plan and in the configuration both.
std::pair<Value, std::string> DecodeMsgpack(std::string_view data, const Type& type, const Value* sharing = nullptr);
// Unknown values are written in the plain form (d4 00 00).
std::string EncodeMsgpack(const Value& value);

// DynamicValue JSON: like msgpack, but without unknowns.
std::pair<Value, std::string> DecodeJsonValue(std::string_view json, const Type& type);

// A stored state (UpgradeResourceState's raw JSON): attributes by name,
// missing ones null, members the type lacks dropped; the result is wholly known.
std::pair<Value, std::string> DecodeJsonState(std::string_view json, const Type& type);

}  // namespace tfplugin
