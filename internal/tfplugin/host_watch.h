// Whether the host that started the plugin is still there. A host that is
// killed outright (SIGKILL, a crash, the machine's out-of-memory killer) sends
// no Shutdown: the plugin learns of it when the kernel gives the plugin
// another parent, and the host's connections close with it.
#pragma once

#include <sys/types.h>

namespace tfplugin::internal {

class HostWatch {
 public:
  // The host is the parent this process has now.
  HostWatch();
  // True once this process has another parent than at construction.
  bool Gone() const;

 private:
  pid_t parent_;
};

}  // namespace tfplugin::internal
