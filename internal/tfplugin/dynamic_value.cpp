#include "internal/tfplugin/dynamic_value.h"

#include <malloc.h>

#include <cstddef>

#include "internal/tfplugin/codec.h"

namespace tfplugin::internal {
namespace {

constexpr std::size_t kReturnFreedFrom = 8u << 20;

}  // namespace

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

DynamicValue DynamicValue::Taken(std::string msgpack, std::string json) {
  DynamicValue dv;
  dv.taken_ = std::make_shared<TakenBytes>(TakenBytes{std::move(msgpack), std::move(json)});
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

std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type, const Value* sharing) {
  if (dv.taken_) {
    if (dv.taken_->read) return {Value::Null(type), "the value was read before"};
    dv.taken_->read = true;
  }
  std::pair<Value, std::string> out{Value::Null(type), ""};
  if (!dv.msgpack().empty()) {
    out = DecodeMsgpack(dv.msgpack(), type, sharing);
  } else if (!dv.json().empty()) {
    out = DecodeJsonValue(dv.json(), type);
  }
  if (dv.taken_) {
    const std::size_t held = dv.taken_->msgpack.size() + dv.taken_->json.size();
    // Swapped with empty strings: assigning one would keep the storage.
    std::string().swap(dv.taken_->msgpack);
    std::string().swap(dv.taken_->json);
    // The request came in as many small buffers, freed once it was parsed,
    // which the heap keeps for reuse; for a value of megabytes that is
    // megabytes held for nothing while the call goes on: they go back.
    if (held >= kReturnFreedFrom) malloc_trim(0);
  }
  return out;
}

}  // namespace tfplugin::internal
