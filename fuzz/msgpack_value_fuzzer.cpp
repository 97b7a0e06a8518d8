// DynamicValue msgpack decoded against a schema type (first input byte picks
// the type). Whatever decodes must encode, decode again, and encode to the
// same bytes: the encoder writes ill-formed UTF-8 as U+FFFD, so the first
// round may change a string, no later round may change anything.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/schema_types.h"
#include "internal/tfplugin/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [type, rest] = fuzzsupport::SelectType(data, size);
  auto [value, err] = tfplugin::DecodeMsgpack(rest, type->type);
  if (!err.empty()) return 0;
  const std::string again = tfplugin::EncodeMsgpack(value);
  auto [value2, err2] = tfplugin::DecodeMsgpack(again, type->type);
  if (!err2.empty() || tfplugin::EncodeMsgpack(value2) != again) __builtin_trap();
  return 0;
}
