// zoderavi_labels: every label of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/key_value_record.h"
#include "internal/provider/list_datasource.h"
#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

using labelItem = internal::keyValueItem;
using labelsDSModel = internal::itemsDSModel<labelItem>;

class LabelsDataSource;

std::unique_ptr<tfplugin::DataSource> NewLabelsDataSource();

}  // namespace zoderavi::provider
