// Debug mode: a person starts the plugin (for instance under a debugger) and
// points the host at it through TF_REATTACH_PROVIDERS.
#pragma once

#include <string>

#include "internal/tfplugin/listener.h"

namespace tfplugin::internal {

// The text shown to the person who started the plugin.
std::string ReattachInstructions(const std::string& provider_address, const ListenAddress& listen, long pid);

}  // namespace tfplugin::internal
