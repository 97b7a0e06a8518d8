// Host names to addresses for the socket transport. getaddrinfo() cannot be
// interrupted, so each lookup runs on a worker thread that the resolver owns,
// and a caller whose context ends stops waiting for it at once.
//
// The bounds:
// - at most `max_lookups` lookups run at a time; callers asking for the same
//   host and port while one runs share it rather than start another;
// - a lookup beyond the bound waits for a running one to end, for as long as
//   its context allows and at most `slot_wait`, then fails with
//   "dial tcp: lookup HOST: too many lookups in progress";
// - a worker holds only what it shares with the resolver through shared_ptr,
//   so a lookup nobody waits for any more touches nothing a caller or the
//   resolver has freed.
//
// At destruction the resolver waits for its running lookups, at most
// `exit_grace`, and joins every worker that has ended. A worker still inside
// getaddrinfo() after that (a resolver that hangs) is let go: it ends by
// itself when the lookup returns, touching only the state it shares, or with
// the process, which does not wait for it.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "socket_connection.h"
#include "zoderavi/runtime/error.h"

namespace zoderavi::internal {

// What a lookup found: getaddrinfo()'s code (0 when it succeeded) and the
// IPv4 and IPv6 addresses, with the port set.
struct LookupAnswer {
  int rc = 0;
  std::vector<sockaddr_storage> addresses;
};

// Looks `host` up for TCP to `port`; runs on a worker thread.
using LookupFunction = std::function<LookupAnswer(const std::string& host, int port)>;

// getaddrinfo() with the system's configuration.
LookupAnswer SystemLookup(const std::string& host, int port);

struct ResolverOptions {
  std::size_t max_lookups = 8;
  std::chrono::milliseconds slot_wait{std::chrono::seconds(30)};
  std::chrono::milliseconds exit_grace{100};
  LookupFunction lookup = SystemLookup;
};

class Resolver {
 public:
  explicit Resolver(ResolverOptions options = {});
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The addresses of `host` (a name, or an IP address taken as it is), or
  // the context's error once it ends first.
  std::pair<std::vector<sockaddr_storage>, Error> Resolve(const std::string& host, int port,
                                                          const ExchangeWaits& waits);

  struct State;

 private:
  const ResolverOptions options_;
  std::shared_ptr<State> state_;
};

}  // namespace zoderavi::internal
