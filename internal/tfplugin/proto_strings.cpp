#include "internal/tfplugin/proto_strings.h"

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "internal/tfplugin/utf8.h"

namespace tfplugin::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Protocol messages nest a few levels (schema, block, attribute, nested
// type); this only guards against a cycle of ever deeper values.
constexpr int kMaxDepth = 64;

bool Repair(Message& message, int depth) {
  if (depth > kMaxDepth) return false;
  const Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  bool changed = false;
  for (const FieldDescriptor* field : fields) {
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      std::string scratch;
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          const std::string& text = reflection->GetRepeatedStringReference(message, field, i, &scratch);
          if (IsValidUtf8(text)) continue;
          reflection->SetRepeatedString(&message, field, i, ToValidUtf8(text));
          changed = true;
        }
      } else {
        const std::string& text = reflection->GetStringReference(message, field, &scratch);
        if (IsValidUtf8(text)) continue;
        reflection->SetString(&message, field, ToValidUtf8(text));
        changed = true;
      }
    } else if (field->is_map()) {
      // Only the schema answers have maps, and their texts are the provider's
      // own. Reflection reaches a map's entries only by converting the map to
      // its repeated form, which crashed the plugin under load.
      continue;
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          changed = Repair(*reflection->MutableRepeatedMessage(&message, field, i), depth + 1) || changed;
        }
      } else {
        changed = Repair(*reflection->MutableMessage(&message, field), depth + 1) || changed;
      }
    }
  }
  return changed;
}

}  // namespace

bool MakeStringsValidUtf8(Message& message) { return Repair(message, 0); }

}  // namespace tfplugin::internal
