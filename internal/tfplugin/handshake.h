// The start of a plugin under its host: the magic cookie, the protocol
// version and the handshake line.
#pragma once

#include <string>

namespace tfplugin::internal {

inline constexpr char kMagicCookieKey[] = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr char kMagicCookieValue[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
inline constexpr char kNotAPluginMessage[] =
    "This binary is a plugin. These are not meant to be executed directly. Please execute the program that "
    "consumes these plugins, which will load any plugins automatically\n";
inline constexpr int kProtocolVersion = 6;

bool MagicCookieMatches(const char* value);

// Checks the host's PLUGIN_PROTOCOL_VERSIONS list (absent: protocol 6 alone)
// for protocol 6. Returns the empty text, or why it cannot be served.
std::string NegotiateProtocol(const char* versions);

// "1|6|unix|/path|grpc|<cert>" and a newline.
std::string HandshakeLine(const std::string& network, const std::string& address, const std::string& cert_base64);

// Writes the line to standard output and flushes it: the host waits for it.
void PrintHandshake(const std::string& line);

}  // namespace tfplugin::internal
