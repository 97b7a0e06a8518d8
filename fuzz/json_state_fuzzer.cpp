// Stored state JSON (UpgradeResourceState) and DynamicValue JSON decoded
// against a schema type (first input byte picks the type). A decoded state is
// wholly known, and its msgpack form decodes back to the same value.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/schema_types.h"
#include "internal/tfplugin/codec.h"

namespace {

void CheckRoundTrip(const tfplugin::Value& value, const tfplugin::Type& type) {
  auto [back, err] = tfplugin::DecodeMsgpack(tfplugin::EncodeMsgpack(value), type);
  if (!err.empty() || !(back == value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [type, rest] = fuzzsupport::SelectType(data, size);
  if (auto [state, err] = tfplugin::DecodeJsonState(rest, type->type); err.empty()) {
    if (!state.IsWhollyKnown()) __builtin_trap();
    CheckRoundTrip(state, type->type);
  }
  if (auto [value, err] = tfplugin::DecodeJsonValue(rest, type->type); err.empty()) {
    CheckRoundTrip(value, type->type);
  }
  return 0;
}
