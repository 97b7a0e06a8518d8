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

struct keyValueItem {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Raw;

  static constexpr auto Fields() {
    using M = keyValueItem;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt),
                           tfplugin::Field("key", &M::Key), tfplugin::Field("value", &M::Value),
                           tfplugin::Field("raw", &M::Raw));
  }
};

template <class Record>
void mapKeyValueItem(const Record& resp, keyValueItem& item) {
  item.ID = StringFromOk(resp.GetIdOk());
  item.OrganizationID = StringFromOk(resp.GetOrganizationIdOk());
  item.Key = StringFromOk(resp.GetKeyOk());
  item.Value = StringFromOk(resp.GetValueOk());
  item.CreatedAt = StringFromOk(resp.GetCreatedAtOk());
  item.UpdatedAt = StringFromOk(resp.GetUpdatedAtOk());
}

}  // namespace zoderavi::provider::internal
