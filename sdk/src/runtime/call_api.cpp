// Sending one prepared request, told to the configuration's log.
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
  // Held for the whole exchange, even if the configuration is changed meanwhile.
  const std::shared_ptr<HttpClient> configured = cfg.HTTPClient;
  const std::shared_ptr<LogSink> log = cfg.Log;
  auto send = [&configured](HttpRequest r) {
    return configured ? configured->Do(std::move(r)) : DefaultClient().Do(std::move(r));
  };
  LogSink* sink = log ? log.get() : cfg.Debug ? &StandardErrorDumps() : nullptr;
  if (sink == nullptr || !sink->Enabled()) return send(std::move(request));
  return LoggedExchange(*sink, std::move(request), send);
}

}  // namespace zoderavi::internal
