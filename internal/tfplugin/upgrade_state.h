// A state the host saved, read for the current schema of its type: the
// schema version it was written with must be one this provider knows, its
// JSON must fit the schema, and whole-number attributes must hold whole
// numbers. There are no upgraders: every version this provider ever wrote
// reads as the current one.
#pragma once

#include <string>

#include "internal/tfplugin/rpc.h"
#include "internal/tfplugin/schema.h"

namespace tfplugin::internal {

rpc::UpgradeResourceState::Response UpgradeState(const std::string& type_name, const Schema& schema,
                                                 const rpc::UpgradeResourceState::Request& req);

}  // namespace tfplugin::internal
