// Pure conversions between the framework's types and the protocol messages.
#pragma once

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/dynamic_value.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/proto/tfplugin6.pb.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/value.h"

namespace tfplugin::internal {

void ToProto(const Diagnostic& d, tfplugin6::Diagnostic* out);
void ToProto(const Diagnostics& diags, google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>* out);
void ToProto(const Path& path, tfplugin6::AttributePath* out);
void ToProto(const Schema& schema, tfplugin6::Schema* out);

// The encoded bytes only (a view of the message's): which type they hold, the
// framework knows.
DynamicValue FromProto(const tfplugin6::DynamicValue& dv);
// The bytes moved out of the message, let go once decoded (DynamicValue::Taken).
DynamicValue FromProto(tfplugin6::DynamicValue&& dv);
// Values travel as msgpack.
void ToProto(const Value& value, tfplugin6::DynamicValue* out);
// Bytes already encoded go as they are.
void ToProto(DynamicValue&& value, tfplugin6::DynamicValue* out);

}  // namespace tfplugin::internal
