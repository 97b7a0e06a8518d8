// What the label and annotation resources have in common beyond the life
// cycle: the model, the schema and the mapping of an answer.
#pragma once

#include <string>
#include <tuple>

#include "internal/provider/record_values.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

struct keyValueResModel {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Raw;

  static constexpr auto Fields() {
    using M = keyValueResModel;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt),
                           tfplugin::Field("key", &M::Key), tfplugin::Field("value", &M::Value),
                           tfplugin::Field("raw", &M::Raw));
  }
};

// "Create and manage a label (org-scoped)." and its seven attributes.
tfplugin::Schema KeyValueResourceSchema(const std::string& noun);

// Both planned attributes, as they are; a null one is left out.
template <class Body>
Body KeyValueBody(Body body, const keyValueResModel& plan) {
  if (auto s = KnownText(plan.Key)) body.SetKey(*s);
  if (auto s = KnownText(plan.Value)) body.SetValue(*s);
  return body;
}

}  // namespace zoderavi::provider::internal
