// Sending one prepared request, with dumps of both directions when Debug is on.
#include <memory>
#include <string>
#include <utility>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

namespace {

const HttpClient& DefaultClient() {
  static const HttpClient client;  // over the process-wide transport
  return client;
}

}  // namespace

RoundTripResult APIClientCore::callAPI(HttpRequest request) const {
  const Configuration& cfg = GetConfig();
  if (cfg.Debug) LogPrintf("\n" + DumpRequest(request) + "\n");

  // Held for the whole exchange, even if the configuration is changed meanwhile.
  const std::shared_ptr<HttpClient> configured = cfg.HTTPClient;
  RoundTripResult result = configured ? configured->Do(std::move(request)) : DefaultClient().Do(std::move(request));
  if (result.error) return result;

  if (cfg.Debug && result.response) LogPrintf("\n" + DumpResponse(*result.response) + "\n");
  return result;
}

}  // namespace zoderavi::internal
