// The last step before an answer goes to the host: every string field of the
// message, at any depth, made valid UTF-8. Whatever an operation put into a
// summary, a detail, a path or a name, the host can decode the answer.
#pragma once

#include <google/protobuf/message.h>

namespace tfplugin::internal {

// Replaces ill-formed UTF-8 in every `string` field (not `bytes`, not inside
// a map) with U+FFFD; true when something was replaced.
bool MakeStringsValidUtf8(google::protobuf::Message& message);

}  // namespace tfplugin::internal
