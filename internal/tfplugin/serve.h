// Serving a provider to a Terraform-compatible host.
#pragma once

#include <string>

#include "internal/tfplugin/provider.h"

namespace tfplugin {

struct ServeOptions {
  std::string address;  // "registry.terraform.io/rorivad/zoderavi"
  bool debug = false;   // reattach mode: no handshake, serve until SIGINT
};

// Normal mode: checks the magic cookie, negotiates protocol 6, listens, prints
// the handshake line and serves until the host shuts the plugin down. Returns
// the empty text when serving ended normally, otherwise what went wrong (also
// written to standard error). A missing magic cookie, or a host without
// protocol 6, is explained on standard error and ends the process with status 1.
std::string Serve(const ProviderFactory& factory, const ServeOptions& options);

}  // namespace tfplugin
