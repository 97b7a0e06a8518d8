// A value as the host sends it: encoded bytes whose type only the schema of
// the call's object type tells. Reading it is the framework's job, because
// only the framework knows which schema applies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/tfplugin/value.h"

namespace tfplugin::internal {

class DynamicValue {
 public:
  DynamicValue() = default;  // no bytes: a null of whatever type
  // Views bytes the caller keeps alive for as long as this value is used: a
  // value read from a protocol message views that message's bytes, which
  // outlive the call, so that a configured value of megabytes is not copied
  // before it is decoded.
  static DynamicValue View(std::string_view msgpack, std::string_view json = {});
  // Owns its bytes (what the framework sends).
  static DynamicValue Owning(std::string msgpack);
  // Owns bytes taken out of a request, which Decode lets go once it has read
  // them: the host's value is read once, and its encoded form (a configured
  // text of megabytes) need not stay for the rest of the call. Copies share
  // the bytes; a second Decode is an error, never a null.
  static DynamicValue Taken(std::string msgpack, std::string json);
  // The msgpack form of `value`, as this provider sends values.
  static DynamicValue Of(const Value& value);

  std::string_view msgpack() const { return taken_ ? std::string_view(taken_->msgpack) : msgpack_; }
  std::string_view json() const { return taken_ ? std::string_view(taken_->json) : json_; }
  // The msgpack bytes as a string of their own: moved out when this value
  // alone owns them, copied otherwise.
  std::string TakeMsgpack() &&;

 private:
  friend std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type, const Value* sharing);
  struct TakenBytes {
    std::string msgpack;
    std::string json;
    bool read = false;
  };

  std::string_view msgpack_;
  std::string_view json_;
  std::shared_ptr<std::string> owned_;  // what `msgpack_` views, when owned
  std::shared_ptr<TakenBytes> taken_;   // the bytes of a taken value
};

// The value in `dv` (msgpack preferred, else JSON; neither is a null of
// `type`), and an error text (empty on success). Long top-level texts equal
// to those of `sharing` (of the same type) share its storage.
std::pair<Value, std::string> Decode(const DynamicValue& dv, const Type& type, const Value* sharing = nullptr);

}  // namespace tfplugin::internal
