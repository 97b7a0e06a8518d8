// zoderavi_label: one label (a key/value pair) of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/key_value_resource.h"
#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

using labelResModel = internal::keyValueResModel;

class LabelResource;

std::unique_ptr<tfplugin::Resource> NewLabelResource();

}  // namespace zoderavi::provider
