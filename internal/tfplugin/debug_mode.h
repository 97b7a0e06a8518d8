// Debug mode: a person starts the plugin (for instance under a debugger) and
// points the host at it through TF_REATTACH_PROVIDERS.
#pragma once

#include <string>

#include "internal/tfplugin/listener.h"

namespace tfplugin::internal {

// The text shown to the person who started the plugin.
std::string ReattachInstructions(const std::string& provider_address, const ListenAddress& listen, long pid);

// Keeps SIGINT from reaching any thread started after this call, so that
// WaitForInterrupt can take it.
void BlockInterrupt();
// Waits until SIGINT arrives or `stop` answers true (polled, so a shutdown
// through the controller ends debug serving too).
template <class StopFn>
void WaitForInterrupt(StopFn stop);
bool WaitForInterruptOnce(int timeout_ms);  // true when SIGINT arrived

template <class StopFn>
void WaitForInterrupt(StopFn stop) {
  while (!stop()) {
    if (WaitForInterruptOnce(100)) return;
  }
}

}  // namespace tfplugin::internal
