// zoderavi_taint: one taint (key, value and scheduling effect) of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/taint_record.h"
#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

// Incomplete on purpose for includers: they hold the object through the tfplugin::Resource
// pointer.
class TaintResource;

std::unique_ptr<tfplugin::Resource> NewTaintResource();

}  // namespace zoderavi::provider
