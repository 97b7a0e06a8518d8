// What the label and annotation resources have in common beyond the life
// cycle: the schema and the request body.
#pragma once

#include <string>

#include "internal/provider/key_value_record.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/schema.h"

namespace zoderavi::provider::internal {

// "Create and manage a label (org-scoped)." and its seven attributes.
template <class Record>
tfplugin::Schema KeyValueResourceSchema(const std::string& noun) {
  tfplugin::Schema s;
  s.description = "Create and manage a " + noun + " (org-scoped).";
  s.attributes = ResourceAttributes(KeyValueRecord<Record>::kRows);
  return s;
}

// Both planned attributes, as they are; a null one is left out.
template <class Body>
Body KeyValueBody(Body body, const keyValueResModel& plan) {
  if (auto s = KnownText(plan.Key)) body.SetKey(*s);
  if (auto s = KnownText(plan.Value)) body.SetValue(*s);
  return body;
}

}  // namespace zoderavi::provider::internal
