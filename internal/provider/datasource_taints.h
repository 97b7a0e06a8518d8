// zoderavi_taints: every taint of the configured organisation.
#pragma once

#include <memory>
#include <tuple>

#include "internal/provider/list_datasource.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

// One taint as it appears in state. MapTaintRecord fills it from the service's record.
struct taintItem {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Effect;
  tfplugin::String Raw;

  // Maps attribute names to members, such as "organization_id" to OrganizationID. These names must
  // agree with the item attributes that TaintsKind::Schema builds.
  static constexpr auto Fields() {
    using M = taintItem;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt),
                           tfplugin::Field("key", &M::Key), tfplugin::Field("value", &M::Value),
                           tfplugin::Field("effect", &M::Effect), tfplugin::Field("raw", &M::Raw));
  }
};
using taintsDSModel = internal::itemsDSModel<taintItem>;

// Declared without a definition: callers need just the factory below, which returns it as a
// tfplugin::DataSource.
class TaintsDataSource;

std::unique_ptr<tfplugin::DataSource> NewTaintsDataSource();

}  // namespace zoderavi::provider
