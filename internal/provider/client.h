// The provider's handle on the service and the transport that authenticates it.
#pragma once

#include <memory>
#include <string>

#include "internal/provider/config.h"
#include "internal/tfplugin/diagnostics.h"
#include "zoderavi/api_client.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {

// One per successful configure; shared, read-only, by every object type.
struct Client {
  std::shared_ptr<APIClient> SDK;
  // The organisation the provider is configured for (sent as "X-Org-ID");
  // empty when the credential alone implies it.
  std::string OrgID;
};

// Adds the credential and organisation headers to every request, replacing
// values already present under those names; fixed when made.
class headerRoundTripper : public HttpTransport {
 public:
  headerRoundTripper(std::shared_ptr<const HttpTransport> under, std::string bearer, std::string apiKey,
                     std::string orgKey, std::string orgSecret, std::string orgID);
  RoundTripResult RoundTrip(HttpRequest request) const override;

 private:
  std::shared_ptr<const HttpTransport> under_;
  std::string bearer_;
  std::string apiKey_;
  std::string orgKey_;
  std::string orgSecret_;
  std::string orgID_;
};

// How long a request may go without a byte from the service ("90s", "2m";
// "0" for no limit); the library's default when unset.
inline constexpr const char* kStallTimeoutVariable = "ZODERAVI_STALL_TIMEOUT";

std::pair<std::shared_ptr<const Client>, tfplugin::Diagnostics> NewClient(const providerModel& model);

}  // namespace zoderavi::provider
