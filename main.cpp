// Process entry: read the flags, then serve the provider until the host ends it.
#include <cstdlib>
#include <iostream>

#include "internal/cli/flags.h"
#include "internal/provider/provider.h"
#include "internal/tfplugin/serve.h"

#ifndef ZODERAVI_REGISTRY_HOST
#define ZODERAVI_REGISTRY_HOST "registry.terraform.io"
#endif

int main(int argc, char** argv) {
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
