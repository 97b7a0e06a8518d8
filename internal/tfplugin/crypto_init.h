// OpenSSL's start, as the plugin needs it.
#pragma once

namespace tfplugin::internal {

// Initialises OpenSSL without reading the system's configuration file
// (unless OPENSSL_CONF names one): the plugin's TLS is set up in code, a
// static binary carries the build machine's idea of where that file is, and
// reading it costs every start. Call before any other use of OpenSSL.
void InitCrypto();

}  // namespace tfplugin::internal
