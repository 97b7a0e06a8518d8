// What the labels and annotations data sources have in common: the item and
// the schema.
#pragma once

#include <string>
#include <tuple>

#include "internal/provider/list_datasource.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

// One element of a list data source. MapKeyValueRecord assigns six of these members by name, as it
// does for keyValueResModel, so a renamed member no longer compiles there; ListDataSource::Read
// fills Raw separately.
struct keyValueItem {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Raw;

  // These seven names are the ones ListItemAttributes declares when `effect` is false, so a change
  // here needs the same change there.
  static constexpr auto Fields() {
    using M = keyValueItem;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt),
                           tfplugin::Field("key", &M::Key), tfplugin::Field("value", &M::Value),
                           tfplugin::Field("raw", &M::Raw));
  }
};

}  // namespace zoderavi::provider::internal
