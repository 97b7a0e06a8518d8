// The socket transport made with a resolver of the caller's choosing: tests
// use it to make lookups slow, blocked or counted.
#pragma once

#include <memory>

#include "resolver.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::internal {

// A transport of its own (pool and resolver), not the shared SocketTransport().
std::shared_ptr<const HttpTransport> NewSocketTransport(ResolverOptions resolver_options);

}  // namespace zoderavi::internal
