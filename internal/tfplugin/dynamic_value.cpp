#include "internal/tfplugin/dynamic_value.h"

#include "internal/tfplugin/codec.h"

namespace tfplugin::internal {

DynamicValue DynamicValue::View(std::string_view msgpack, std::string_view json) {
  DynamicValue dv;
  dv.msgpack_ = msgpack;
  dv.json_ = json;
  return dv;
}

DynamicValue DynamicValue::Owning(std::string msgpack) {
  DynamicValue dv;
  dv.owned_ = std::make_shared<std::string>(std::move(msgpack));
  dv.msgpack_ = *dv.owned_;
  return dv;
}

DynamicValue DynamicValue::Of(const Value& value) { return Owning(EncodeMsgpack(value)); }

std::string DynamicValue::TakeMsgpack() && {
  if (owned_ && owned_.use_count() == 1 && msgpack_.data() == owned_->data() && msgpack_.size() == owned_->size()) {
    std::string out = std::move(*owned_);
    owned_.reset();
    msgpack_ = {};
    return out;
  }
  return std::string(msgpack_);
}

std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type) {
  if (!dv.msgpack().empty()) return DecodeMsgpack(dv.msgpack(), type);
  if (!dv.json().empty()) return DecodeJsonValue(dv.json(), type);
  return {Value::Null(type), ""};
}

}  // namespace tfplugin::internal
