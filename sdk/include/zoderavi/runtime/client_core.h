// The generic machinery of APIClient: request preparation, sending, decoding.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/log_sink.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {

class APIClientCore {
 public:
  // A null configuration is replaced by NewConfiguration().
  explicit APIClientCore(std::shared_ptr<Configuration> cfg);
  APIClientCore(const APIClientCore&) = delete;
  APIClientCore& operator=(const APIClientCore&) = delete;
  virtual ~APIClientCore() = default;

  // The configuration itself (not a copy); change it only while no operation runs.
  Configuration& GetConfig() const { return *cfg_; }

  // Builds one complete request. `url` is the base URL with the operation path
  // and escaped path parameters; `postBody` may be null (no body).
  std::pair<HttpRequest, Error> prepareRequest(const Context& ctx, std::string_view url, std::string_view method,
                                               const RequestBody* postBody, HeaderParams headerParams,
                                               QueryParams queryParams, FormParams formParams,
                                               const std::vector<formFile>& formFiles) const;

  // Sends through the configured HTTP client, telling the configuration's
  // Log (or, with Debug on, the debug dumps) of the exchange.
  RoundTripResult callAPI(HttpRequest request) const;

 private:
  std::shared_ptr<Configuration> cfg_;
};

// Writes one time-stamped entry ("2006/01/02 15:04:05 " + text) to the process
// log (standard error). Entries of concurrent calls never interleave.
void LogPrintf(std::string_view text);
// The entry LogPrintf writes for `text`: the local time stamp, the text and a
// line end.
std::string LogEntry(std::string_view text);
// The debug dumps of a configuration with Debug on and no Log of its own.
zoderavi::LogSink& StandardErrorDumps();
// Sends `request` with `send`, telling `sink` of it and of how it ended.
RoundTripResult LoggedExchange(zoderavi::LogSink& sink, HttpRequest request,
                               const std::function<RoundTripResult(HttpRequest)>& send);
// Redirects the process log, for tests; null restores standard error.
void SetLogSinkForTesting(std::function<void(std::string_view)> sink);

// Dumps as they are logged with Debug on; the values of the credential headers
// ("Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET") read kCredentialMask.
inline constexpr std::string_view kCredentialMask = "[MASKED]";
std::string DumpRequest(const HttpRequest& request);
std::string DumpResponse(const HttpResponse& response);

}  // namespace zoderavi::internal
