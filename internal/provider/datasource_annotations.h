// zoderavi_annotations: every annotation of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/key_value_record.h"
#include "internal/provider/list_datasource.h"
#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

using annotationItem = internal::keyValueItem;
using annotationsDSModel = internal::itemsDSModel<annotationItem>;

// Only declared here and defined in the source file, so code including this header can't construct
// one and has to call the factory below.
class AnnotationsDataSource;

std::unique_ptr<tfplugin::DataSource> NewAnnotationsDataSource();

}  // namespace zoderavi::provider
