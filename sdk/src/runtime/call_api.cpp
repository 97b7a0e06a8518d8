// Sending one prepared request, with dumps of both directions when Debug is on.
#include <memory>
#include <string>
#include <utility>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

namespace {

// A dump between empty lines, as the log shows it.
std::string Framed(const std::string& dump) {
  std::string out;
  out.reserve(dump.size() + 2);
  out += '\n';
  out += dump;
  out += '\n';
  return out;
}

const HttpClient& DefaultClient() {
  static const HttpClient client;  // over the process-wide transport
  return client;
}

}  // namespace

RoundTripResult APIClientCore::callAPI(HttpRequest request) const {
  const Configuration& cfg = GetConfig();
  if (cfg.Debug) LogPrintf(Framed(DumpRequest(request)));

  // Held for the whole exchange, even if the configuration is changed meanwhile.
  const std::shared_ptr<HttpClient> configured = cfg.HTTPClient;
  RoundTripResult result = configured ? configured->Do(std::move(request)) : DefaultClient().Do(std::move(request));
  if (result.error) return result;

  if (cfg.Debug && result.response) LogPrintf(Framed(DumpResponse(*result.response)));
  return result;
}

}  // namespace zoderavi::internal
