// Where the plugin listens: a unix socket when one can be made, else a TCP
// port on 127.0.0.1 within the host's range.
#pragma once

#include <functional>
#include <string>

namespace tfplugin::internal {

struct ListenAddress {
  std::string network;      // "unix" or "tcp"
  std::string address;      // socket path, or 127.0.0.1:PORT
  std::string grpc_target;  // the same in gRPC's form
};

struct ListenSettings {
  std::string unix_socket_dir;  // empty: no unix socket
  int min_port = 10000;
  int max_port = 25000;
};

// Reads one environment variable: null when it is unset.
using Getenv = std::function<const char*(const char* name)>;
// The process's environment (std::getenv).
const char* ProcessGetenv(const char* name);

// PLUGIN_UNIX_SOCKET_DIR (else TMPDIR, else /tmp) and PLUGIN_MIN_PORT/PLUGIN_MAX_PORT.
// Returns the empty text, or what is wrong with the environment.
std::string ListenSettingsFromEnvironment(const Getenv& env, ListenSettings& out);

// Picks a free address; gRPC binds it right after. Returns the empty text, or
// why no address could be found.
std::string ChooseListenAddress(const ListenSettings& settings, ListenAddress& out);

// Binds and listens on `listen` for a server that accepts by itself; a unix
// socket is made with mode 0600. Returns the socket, or -1 with `error` set.
int BindListenSocket(const ListenAddress& listen, std::string& error);

}  // namespace tfplugin::internal
