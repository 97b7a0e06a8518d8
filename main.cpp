// Process entry: read the flags, then serve the provider until the host ends it.
#include <malloc.h>

#include <cstdlib>
#include <iostream>

#include "internal/cli/flags.h"
#include "internal/provider/provider.h"
#include "internal/tfplugin/serve.h"

#ifndef ZODERAVI_REGISTRY_HOST
#define ZODERAVI_REGISTRY_HOST "registry.terraform.io"
#endif

// Started by the host, the handshake line goes out before gRPC's and
// protobuf's static initialisers run: the host waits only for the line.
TFPLUGIN_HANDSHAKE_BEFORE_STATIC_INIT();

int main(int argc, char** argv) {
  // glibc's malloc raises its threshold for handing large blocks straight to
  // the system to the size of the largest one freed, and each thread's arena
  // then keeps such blocks: every long list read (an answer and its state of
  // several MiB each) would add to the resident size for good. A fixed
  // threshold gives blocks of a MiB and more back as soon as they are freed.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // Each thread that allocates gets an arena of its own, up to eight per
  // core, and keeps its freed memory there: with the host running fifty calls
  // at a time, fifty threads each held their own few hundred KiB. The calls
  // spend their time waiting on the service, not in malloc, so a few arenas
  // shared by all of them cost nothing noticeable.
  mallopt(M_ARENA_MAX, 2);

  cli::FlagSet flags(argc > 0 ? argv[0] : "terraform-provider-zoderavi");
  bool debug = false;
  flags.Bool("debug", &debug, false, "set to true to run the provider with support for debuggers like gdb");
  if (auto exit_code = flags.Parse(argc, argv); exit_code.has_value()) {
    return *exit_code;
  }

  tfplugin::ServeOptions options;
  options.address = ZODERAVI_REGISTRY_HOST "/rorivad/zoderavi";
  options.debug = debug;
  // A failure to serve is not reflected in the exit status: the host reports
  // a plugin that did not start on its own.
  tfplugin::Serve(zoderavi::provider::New, options);
  return 0;
}
