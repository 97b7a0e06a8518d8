// The handshake's own work, which is all the host waits for: check the host's
// certificate, pick an address, make this run's certificate, listen and print
// the handshake line. A plugin program does it before its static initialisers
// run (tfplugin::AnnounceEarly, TFPLUGIN_HANDSHAKE_BEFORE_STATIC_INIT in
// serve.h); the host's connection then waits in the socket's backlog while the
// rest starts.
//
// AnnounceEarly runs from .preinit_array, before the C library's own
// initialisers: it reads the environment from the vector it is given (getenv
// is not set up yet) and uses nothing that reads it behind its back (time
// zones, locales); it needs no C++ static object to be constructed; and on any
// failure it leaves no trace, so that Serve does the work again and reports
// what fails.
#pragma once

#include <memory>
#include <string>

#include "internal/tfplugin/listener.h"
#include "internal/tfplugin/tls_certificate.h"

namespace tfplugin::internal {

// What the printed handshake line names.
struct AnnouncedServer {
  ListenAddress listen;
  Certificate cert;    // the one in the line
  int listen_fd = -1;  // listening, owned by whoever holds this
};

// For a host that asked for TLS (PLUGIN_CLIENT_CERT set). Returns the empty
// text with the line printed, or what failed with nothing printed and
// nothing left open or on disk.
std::string AnnounceTlsServer(const Getenv& env, AnnouncedServer& out);

// What tfplugin::AnnounceEarly announced; null when it did not (or it was taken).
std::unique_ptr<AnnouncedServer> TakeEarlyAnnouncement();

}  // namespace tfplugin::internal
