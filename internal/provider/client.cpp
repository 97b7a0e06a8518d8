#include "internal/provider/client.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/provider/http_log.h"
#include "zoderavi/api/security_schemes.h"

namespace zoderavi::provider {

headerRoundTripper::headerRoundTripper(std::shared_ptr<const HttpTransport> under, std::string bearer,
                                       std::string apiKey, std::string orgKey, std::string orgSecret, std::string orgID)
    : under_(std::move(under)),
      bearer_(std::move(bearer)),
      apiKey_(std::move(apiKey)),
      orgKey_(std::move(orgKey)),
      orgSecret_(std::move(orgSecret)),
      orgID_(std::move(orgID)) {}

RoundTripResult headerRoundTripper::RoundTrip(HttpRequest request) const {
  namespace schemes = zoderavi::internal;
  // Set, not add: a value already on the request under the same name gives way.
  if (!bearer_.empty()) request.headers.Set(std::string(schemes::kSchemeBearerAuth.header), "Bearer " + bearer_);
  if (!apiKey_.empty()) request.headers.Set(std::string(schemes::kSchemeApiKeyAuth.header), apiKey_);
  if (!orgKey_.empty()) request.headers.Set(std::string(schemes::kSchemeOrgKeyAuth.header), orgKey_);
  if (!orgSecret_.empty()) request.headers.Set(std::string(schemes::kSchemeOrgSecretAuth.header), orgSecret_);
  if (!orgID_.empty()) request.headers.Set("X-Org-ID", orgID_);
  return under_->RoundTrip(std::move(request));
}

namespace {

// Operation paths start with "/": an address written with a trailing slash
// would send ".../api/v1//servers", which the service answers with 404s that
// read as deleted objects.
std::string withoutTrailingSlashes(std::string addr) {
  while (!addr.empty() && addr.back() == '/') addr.pop_back();
  return addr;
}

// The address as a hint may show it: what a URL says of where, never who.
std::string shownAddr(const std::string& addr) {
  auto [url, err] = Url::Parse(addr);
  if (err || url.scheme.empty()) {
    return addr.find('@') == std::string::npos ? addr.substr(0, addr.find_first_of("?#")) : "";
  }
  return url.scheme + "://" + url.host + url.path;
}

// How many times a call may be sent again: a whole number from 0 to kMostRetries.
std::pair<int, Error> ParseRetries(std::string_view value) {
  int retries = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), retries);
  if (ec != std::errc() || end != value.data() + value.size() || retries < 0 || retries > kMostRetries) {
    return {0, Error::Plain("invalid retry count \"" + std::string(value) + "\": want a whole number from 0 to " +
                            std::to_string(kMostRetries))};
  }
  return {retries, Error()};
}

// A setting from the environment, read by `parse` into `target` when the
// variable is set; false (with an error naming the variable) when it does not read.
template <class T, class Parse>
bool FromEnvironment(const char* variable, Parse parse, T& target, tfplugin::Diagnostics& diags) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return true;
  auto [value, err] = parse(text);
  if (err) {
    diags.AddError("Invalid " + std::string(variable), err.message());
    return false;
  }
  target = value;
  return true;
}

}  // namespace

std::string providerUserAgent(const std::string& hostVersion) {
  std::string ua = std::string("terraform-provider-zoderavi/") + ZODERAVI_PROVIDER_VERSION;
  if (!hostVersion.empty()) ua += " (+Terraform " + hostVersion + ")";
  return ua;
}

std::pair<std::shared_ptr<const Client>, tfplugin::Diagnostics> NewClient(const providerModel& model,
                                                                          const std::string& userAgent) {
  std::shared_ptr<Configuration> cfg = NewConfiguration();
  cfg->SetBaseURL(withoutTrailingSlashes(strOrEmpty(model.Addr)));
  if (!userAgent.empty()) cfg->UserAgent = userAgent;
  tfplugin::Diagnostics diags;
  // A service that goes silent must not hold a pipeline for ever, nor one
  // that never stops sending take all the memory.
  if (!FromEnvironment(kStallTimeoutVariable, ParseStallTimeout, cfg->StallTimeout, diags) ||
      !FromEnvironment(kResponseBodyLimitVariable, ParseByteSize, cfg->ResponseBodyLimit, diags)) {
    return {nullptr, std::move(diags)};
  }
  // A service that sheds load for a moment must not fail a whole plan.
  int retries = kDefaultRetries;
  if (!FromEnvironment(kMaxRetriesVariable, ParseRetries, retries, diags)) return {nullptr, std::move(diags)};
  cfg->Retry.MaxAttempts = 1 + retries;

  // The log sees the request as sent, credential headers included (and masked).
  auto logged = std::make_shared<const logRoundTripper>(DefaultTransport(), credentialsOf(model));
  auto transport = std::make_shared<const headerRoundTripper>(std::move(logged), strOrEmpty(model.Bearer),
                                                              strOrEmpty(model.APIKey), strOrEmpty(model.OrgKey),
                                                              strOrEmpty(model.OrgSecret), strOrEmpty(model.OrgID));
  cfg->HTTPClient = std::make_shared<HttpClient>(std::move(transport));

  auto client = std::make_shared<Client>();
  client->SDK = NewAPIClient(std::move(cfg));
  client->OrgID = strOrEmpty(model.OrgID);
  client->Redact = std::make_shared<const LogRedactor>(credentialsOf(model));
  client->facts = ConfigFacts{!strOrEmpty(model.Bearer).empty(), !strOrEmpty(model.APIKey).empty(),
                              !strOrEmpty(model.OrgKey).empty(), !strOrEmpty(model.OrgSecret).empty(),
                              shownAddr(strOrEmpty(model.Addr))};
  return {std::move(client), std::move(diags)};
}

}  // namespace zoderavi::provider
