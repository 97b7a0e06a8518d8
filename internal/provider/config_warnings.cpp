/*
 * Looks over the address and the organisation ID of a filled configuration and reports doubtful
 * ones as warnings rather than errors. The two checks are independent, so one call may return both
 * warnings, one or none. The address is quoted only through Quoted, which holds back the parts
 * that may carry secrets.
 */
#include <string>

#include "internal/provider/config.h"
#include "internal/provider/frame.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {
namespace {

bool AbsoluteHttpUrl(const std::string& text) {
  auto [url, err] = Url::Parse(text);
  // A URL can parse and have the right scheme yet name no host, which leaves nothing to connect
  // to.
  return !err && (url.scheme == "http" || url.scheme == "https") && !url.host.empty();
}

// The address as a warning may quote it: nothing after "?" or "#", and not at
// all when it may hold user info.
std::string Quoted(const std::string& addr) {
  // An "@" anywhere drops the quote, even one in the path: this text may not have parsed, so its
  // user info can't be cut out reliably.
  if (addr.find('@') != std::string::npos) return "The address";
  return "addr \"" + addr.substr(0, addr.find_first_of("?#")) + "\"";
}

}  // namespace

tfplugin::Diagnostics configWarnings(const providerModel& model) {
  tfplugin::Diagnostics diags;
  const std::string addr = strOrEmpty(model.Addr);
  if (!AbsoluteHttpUrl(addr)) {
    diags.AddAttributeWarning(tfplugin::Path::Root("addr"), "Address is not an http or https URL",
                              Quoted(addr) +
                                  " is not an absolute http or https URL, so no request can reach the service. Set "
                                  "addr (or ZODERAVI_ADDR) to the base URL of the service's API, such as "
                                  "https://api.example.com/api/v1.");
  }
  const std::string orgID = strOrEmpty(model.OrgID);
  // An empty ID is skipped because org_id is optional. FullMatch tests the whole text, not just a
  // part of it.
  if (!orgID.empty() && !re2::RE2::FullMatch(orgID, uuidRx())) {
    diags.AddAttributeWarning(tfplugin::Path::Root("org_id"), "Organization ID is not a UUID",
                              "org_id \"" + orgID +
                                  "\" is not a UUID, so the service will likely refuse every request for it. Set "
                                  "org_id (or ZODERAVI_ORG_ID) to the organization's ID, such as "
                                  "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c.");
  }
  return diags;
}

}  // namespace zoderavi::provider
