// The list resources: one per managed type, under the same type name, for
// `terraform query` (list_resource.h).
#pragma once

#include <memory>

#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

std::unique_ptr<tfplugin::ListResource> NewServerListResource();
std::unique_ptr<tfplugin::ListResource> NewSshKeyListResource();
std::unique_ptr<tfplugin::ListResource> NewLabelListResource();
std::unique_ptr<tfplugin::ListResource> NewAnnotationListResource();
std::unique_ptr<tfplugin::ListResource> NewTaintListResource();

}  // namespace zoderavi::provider
