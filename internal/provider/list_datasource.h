// What the data sources that list every object of one kind, without arguments
// or filters, have in common (labels, annotations and taints): the model and
// the schema. Their Read is ServiceDataSource's (service_datasource.h).
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

template <class Item>
struct itemsDSModel {
  tfplugin::List<Item> Items;

  static constexpr auto Fields() { return std::make_tuple(tfplugin::Field("items", &itemsDSModel::Items)); }
};

// "List labels for the organization (org-scoped)." with "Labels returned by the API.".
tfplugin::Schema ListSchema(const std::string& plural, const std::vector<tfplugin::Attribute>& items);

}  // namespace zoderavi::provider::internal
