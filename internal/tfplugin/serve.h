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

// The host waits only for the handshake line, and the line needs only the
// environment, a certificate and a listening socket: a program started by a
// host (no arguments, the magic cookie, a client certificate) prints it before
// its static initialisers run, those of gRPC and protobuf included, and Serve
// goes on from there while the host's connection waits in the backlog.
// Without it Serve does the same work itself. Use the macro once, at
// namespace scope, in the program's main file: the loader calls the functions
// in a program's .preinit_array before any initialiser, with only the C
// library set up (see internal/tfplugin/early_handshake.h).
void AnnounceEarly(int argc, char** argv, char** envp);
#define TFPLUGIN_HANDSHAKE_BEFORE_STATIC_INIT()                                                                     \
  [[gnu::used, gnu::section(".preinit_array")]] static void (*const tfplugin_announce_early)(int, char**, char**) = \
      &::tfplugin::AnnounceEarly

}  // namespace tfplugin
