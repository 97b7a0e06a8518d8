// zoderavi_taint: one taint (key, value and scheduling effect) of the configured organisation.
#pragma once

#include <memory>
#include <tuple>

#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

// The typed form of a taint's plan or state, with one member for each attribute of the schema in
// resource_taint.cpp.
struct taintResModel {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Effect;
  tfplugin::String Raw;

  // Binds attribute names to members. A new attribute needs a member, an entry here and one in the
  // schema, all under the same name.
  static constexpr auto Fields() {
    using M = taintResModel;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt),
                           tfplugin::Field("key", &M::Key), tfplugin::Field("value", &M::Value),
                           tfplugin::Field("effect", &M::Effect), tfplugin::Field("raw", &M::Raw));
  }
};

// Incomplete on purpose for includers: they hold the object through the tfplugin::Resource
// pointer.
class TaintResource;

std::unique_ptr<tfplugin::Resource> NewTaintResource();

}  // namespace zoderavi::provider
