// The provider's handle on the service and the transport that authenticates it.
#pragma once

#include <memory>
#include <string>

#include "internal/provider/config.h"
#include "internal/provider/log_redact.h"
#include "internal/tfplugin/diagnostics.h"
#include "zoderavi/api_client.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {

// What a failure's hint may say about the settings in use besides the
// organisation: which credentials are set (never their values) and the address.
struct ConfigFacts {
  bool bearer = false;
  bool api_key = false;
  bool org_key = false;
  bool org_secret = false;
  std::string addr;  // scheme, host and path only: no user info, query or fragment
};

// One per successful configure; shared, read-only, by every object type.
struct Client {
  std::shared_ptr<APIClient> SDK;
  // The organisation the provider is configured for (sent as "X-Org-ID");
  // empty when the credential alone implies it.
  std::string OrgID;
  ConfigFacts facts;  // for the hints after a failure
  // The log's masking of the configured credentials, which a failure's quoted
  // answer passes through before it is cut to length.
  std::shared_ptr<const LogRedactor> Redact;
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
// The most bytes an answer's body may have ("512MiB", "2GiB"; "0" for no
// limit); the library's default (1 GiB) when unset.
inline constexpr const char* kResponseBodyLimitVariable = "ZODERAVI_RESPONSE_BODY_LIMIT";

// How many times a call is sent again: a read or delete when the service
// sheds load (429, 502, 503, 504), and any call the service never received
// (a refused connection); "0" turns retries off.
inline constexpr const char* kMaxRetriesVariable = "ZODERAVI_MAX_RETRIES";
inline constexpr int kDefaultRetries = 3;
inline constexpr int kMostRetries = 10;

// "terraform-provider-zoderavi/1.0.0 (+Terraform 1.11.0)": this build's version
// and the host's; the parenthesis is left out when the host gives no version.
std::string providerUserAgent(const std::string& hostVersion);

// An empty `userAgent` keeps the client library's own.
std::pair<std::shared_ptr<const Client>, tfplugin::Diagnostics> NewClient(const providerModel& model,
                                                                          const std::string& userAgent = {});

}  // namespace zoderavi::provider
