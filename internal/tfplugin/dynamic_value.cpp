/*
 * Picks the wire form and leaves the encoding itself to the codec.
 */
#include "internal/tfplugin/dynamic_value.h"

#include "internal/tfplugin/codec.h"

namespace tfplugin::internal {

DynamicValue DynamicValue::Of(const Value& value) { return DynamicValue{EncodeMsgpack(value), ""}; }

std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type) {
  // When both forms are filled, the JSON is not consulted, even if the msgpack fails to decode.
  if (!dv.msgpack.empty()) return DecodeMsgpack(dv.msgpack, type);
  if (!dv.json.empty()) return DecodeJsonValue(dv.json, type);
  return {Value::Null(type), ""};
}

}  // namespace tfplugin::internal
