#include <cstdio>
#include <string>

#include "internal/provider/frame.h"

namespace zoderavi::provider {

std::string httpErr(const Error& err, const HttpResponsePtr& response) {
  if (response == nullptr) return err.message();
  // The operation already holds the whole body in memory; status, status line
  // and body are all the user needs to see what the service refused.
  return "status=" + std::to_string(response->status_code) + ": " + response->status + " (body=" + response->body + ")";
}

bool IsNotFound(const HttpResponsePtr& response) { return response != nullptr && response->status_code == 404; }

}  // namespace zoderavi::provider
