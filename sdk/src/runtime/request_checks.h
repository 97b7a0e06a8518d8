// Checks shared by the sending layers: what a request must satisfy before
// anything goes on the wire, and how its failures are worded.
#pragma once

#include <string>

#include "zoderavi/runtime/http.h"

namespace zoderavi::internal {

// "Get", "Post", "Patch": the method as error texts name it.
std::string MethodTitle(const std::string& method);

// `Get "<url with password hidden>": <reason>` with the kind of `reason`.
Error RequestError(const HttpRequest& request, const Error& reason);

// The reason a request cannot be sent (bad scheme, host, method or header),
// or no error.
Error CheckRequest(const HttpRequest& request);

}  // namespace zoderavi::internal
