// Sending a call again, as the configuration's retry policy allows.
#pragma once

#include <chrono>
#include <optional>

#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/retry.h"

namespace zoderavi::internal {

// Sends `request` through `client` until it gets an answer or an error not
// worth another attempt, the attempts run out, or the context ends.
RoundTripResult SendWithRetries(const APIClientCore& client, HttpRequest request, const RetryPolicy& policy);

// How long an answer's Retry-After asks to wait, at `now`; nothing when it has
// none that can be read. A date in the past asks for no wait.
std::optional<std::chrono::milliseconds> RetryAfter(const HttpResponse& response,
                                                    std::chrono::system_clock::time_point now);

}  // namespace zoderavi::internal
