// zoderavi_taints: every taint of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/list_datasource.h"
#include "internal/provider/taint_record.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

using taintsDSModel = internal::itemsDSModel<taintItem>;

// Declared without a definition: callers need just the factory below, which returns it as a
// tfplugin::DataSource.
class TaintsDataSource;

std::unique_ptr<tfplugin::DataSource> NewTaintsDataSource();

}  // namespace zoderavi::provider
