/*
 * Turns the environment into listen settings, picks an address from them and opens a listening
 * socket on an address. Picking works by probing: a candidate is bound and released at once, and
 * the first that binds is returned. Unix socket paths are tried first and TCP ports on loopback
 * only after those fail. Nothing stays reserved between the probe and the real bind, so that bind
 * has to report its own failure. Functions returning text use the empty string for success.
 */
#include "internal/tfplugin/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tfplugin::internal {
namespace {

// Ports tried before giving up, so a crowded range cannot stall the start.
constexpr int kMaxPortAttempts = 200;
constexpr int kMaxSocketNameAttempts = 20;

// Null or empty text succeeds and leaves `out` as it was. Otherwise the whole text must be a
// number from 1 to 65535: "80x" fails because parsing stops before the end, and an overflowing
// number fails through `ec`.
bool ParsePort(const char* text, int& out) {
  if (text == nullptr || *text == '\0') return true;  // keep the default
  const char* end = text;
  while (*end != '\0') ++end;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > 65535) return false;
  out = value;
  return true;
}

// A unix socket path nobody uses: binding it proves it can be made.
bool TryUnixPath(const std::string& path) {
  sockaddr_un addr{};
  // >= and not >, so that a zero byte from the cleared struct remains after the path.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr.sun_path);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  // bind creates a file that close does not remove, and a later bind to the same path would fail
  // while it exists. After a failed bind, whatever is at the path is not ours and stays.
  if (ok) ::unlink(path.c_str());
  return ok;
}

bool TryTcpPort(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

const char* ProcessGetenv(const char* name) { return std::getenv(name); }

std::string ListenSettingsFromEnvironment(const Getenv& env, ListenSettings& out) {
  const char* dir = env("PLUGIN_UNIX_SOCKET_DIR");
  if (dir == nullptr || *dir == '\0') dir = env("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  out.unix_socket_dir = dir;
  if (!ParsePort(env("PLUGIN_MIN_PORT"), out.min_port)) return "PLUGIN_MIN_PORT is not a port number";
  if (!ParsePort(env("PLUGIN_MAX_PORT"), out.max_port)) return "PLUGIN_MAX_PORT is not a port number";
  // ChooseListenAddress relies on this order: it makes the range at least 1, and the range is used
  // as a divisor there.
  if (out.min_port > out.max_port) return "PLUGIN_MIN_PORT is greater than PLUGIN_MAX_PORT";
  return "";
}

std::string ChooseListenAddress(const ListenSettings& settings, ListenAddress& out) {
  std::random_device seed;
  // A random start makes it unlikely that plugins launched together try the same names and ports.
  std::mt19937_64 rng(seed());
  if (!settings.unix_socket_dir.empty()) {
    for (int i = 0; i < kMaxSocketNameAttempts; ++i) {
      std::string path = settings.unix_socket_dir;
      if (path.back() != '/') path += '/';
      path += "plugin" + std::to_string(rng() % 10000000000ULL);
      if (TryUnixPath(path)) {
        out = ListenAddress{"unix", path, "unix:" + path};
        return "";
      }
    }
  }
  const int range = settings.max_port - settings.min_port + 1;
  const int start = static_cast<int>(rng() % static_cast<unsigned>(range));
  for (int i = 0; i < std::min(range, kMaxPortAttempts); ++i) {
    // Walks the range from a random start and wraps round. With 10000 to 25000 the range is 15001;
    // a start of 15000 tries port 25000 first, then (15000 + 1) % 15001 = 0 gives 10000. The loop
    // never exceeds the range, so no port is tried twice.
    int port = settings.min_port + (start + i) % range;
    if (TryTcpPort(port)) {
      std::string address = "127.0.0.1:" + std::to_string(port);
      out = ListenAddress{"tcp", address, address};
      return "";
    }
  }
  return "no unix socket could be made and no free port was found between " + std::to_string(settings.min_port) +
         " and " + std::to_string(settings.max_port);
}

int BindListenSocket(const ListenAddress& listen, std::string& error) {
  const bool unix_socket = listen.network == "unix";
  // Close-on-exec keeps child processes from inheriting the listening socket.
  const int fd = ::socket(unix_socket ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int rc = -1;
  if (unix_socket) {
    sockaddr_un addr{};
    if (listen.address.size() >= sizeof(addr.sun_path)) {
      ::close(fd);
      error = "socket path too long";
      return -1;
    }
    addr.sun_family = AF_UNIX;
    std::copy(listen.address.begin(), listen.address.end(), addr.sun_path);
    // The socket is the plugin's alone: only its owner may connect.
    const mode_t old_mask = ::umask(0077);
    // The mask must be in place during bind, which creates the file; a chmod alone would leave a
    // moment with wider access. The mask belongs to the whole process, so it is restored straight
    // afterwards.
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old_mask);
    // The mask removes group and other access but leaves the owner's execute bit, which this
    // clears.
    if (rc == 0) ::chmod(listen.address.c_str(), 0600);
  } else {
    const auto colon = listen.address.rfind(':');
    int port = 0;
    const char* begin = listen.address.data() + colon + 1;
    const char* end = listen.address.data() + listen.address.size();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (colon == std::string::npos || std::from_chars(begin, end, port).ec != std::errc() ||
        ::inet_pton(AF_INET, listen.address.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
      ::close(fd);
      error = "not an address: " + listen.address;
      return -1;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // Read errno before close, which may overwrite it.
    error = std::strerror(errno);
    ::close(fd);
    if (rc == 0 && unix_socket) ::unlink(listen.address.c_str());  // bound, so the file is ours
    return -1;
  }
  return fd;
}

}  // namespace tfplugin::internal
