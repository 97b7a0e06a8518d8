#include "internal/tfplugin/host_watch.h"

#include <unistd.h>

namespace tfplugin::internal {

HostWatch::HostWatch() : parent_(::getppid()) {}

bool HostWatch::Gone() const { return ::getppid() != parent_; }

}  // namespace tfplugin::internal
