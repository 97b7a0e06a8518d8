// The provider's HTTP exchanges in the log: method, URL, status, duration and
// sizes at debug; headers and bodies, masked, at trace. The client library's
// logging transport with the provider's log as its sink; it sits under the
// header transport, so that it shows what goes on the wire. With logging off
// it only passes the request on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/log_sink.h"

namespace zoderavi::provider {

// The request context value (std::string) under which an operation hands
// its RPC's log identifier to the transport.
inline constexpr contextKey ContextLogRequestID{"tfLogRequestID"};

class logRoundTripper : public HttpTransport {
 public:
  // `secrets`: the configured credentials, masked wherever they turn up.
  logRoundTripper(std::shared_ptr<const HttpTransport> under, std::vector<std::string> secrets);
  RoundTripResult RoundTrip(HttpRequest request) const override;

 private:
  std::shared_ptr<const HttpTransport> logged_;
};

}  // namespace zoderavi::provider
