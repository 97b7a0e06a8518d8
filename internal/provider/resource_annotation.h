// zoderavi_annotation: one annotation (a key/value pair) of the configured organisation.
#pragma once

#include <memory>

#include "internal/provider/key_value_resource.h"
#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

using annotationResModel = internal::keyValueResModel;

class AnnotationResource;

std::unique_ptr<tfplugin::Resource> NewAnnotationResource();

}  // namespace zoderavi::provider
