#include <string>
#include <string_view>
#include <vector>

#include "internal/provider/frame.h"

namespace zoderavi::provider {
namespace {

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string Unauthorized(const ConfigFacts& f) {
  std::vector<std::string> set;
  if (f.bearer) set.push_back("bearer (or ZODERAVI_TOKEN)");
  if (f.api_key) set.push_back("api_key (or ZODERAVI_API_KEY)");
  if (f.org_key) set.push_back("org_key (or ZODERAVI_ORG_KEY)");
  if (f.org_secret) set.push_back("org_secret (or ZODERAVI_ORG_SECRET)");
  if (set.empty()) {
    return "No credential is set: set bearer, api_key, or org_key and org_secret in the provider block, or "
           "ZODERAVI_TOKEN, ZODERAVI_API_KEY, or ZODERAVI_ORG_KEY and ZODERAVI_ORG_SECRET in the environment.";
  }
  std::string text = "The service did not accept the credentials in use, set by " + Listed(set);
  if (f.org_key != f.org_secret) {
    text += std::string(": ") + (f.org_key ? "org_key needs org_secret" : "org_secret needs org_key") + " as well";
  } else {
    text += ": check that they are current and meant for this service";
  }
  return text + ".";
}

std::string Forbidden(const std::string& orgID) {
  if (orgID.empty()) {
    return "No org_id is set, so the service takes the organization from the credentials: set org_id (or "
           "ZODERAVI_ORG_ID) to the organization that holds the objects, and check that the credentials may use it.";
  }
  return "The service refused this for the organization in use, org_id \"" + orgID +
         "\" (from the provider block or ZODERAVI_ORG_ID): check that the credentials belong to that organization.";
}

bool IsJson(std::string_view contentType) {
  const std::string_view media = contentType.substr(0, contentType.find(';'));
  return media.find("json") != std::string_view::npos;
}

std::string NotJson(const HttpResponse& answer, const ConfigFacts& f) {
  const std::string type = answer.headers.Get("Content-Type");
  const std::string what = type.rfind("text/html", 0) == 0 ? "an HTML page"
                           : type.empty()                  ? "an answer without a Content-Type"
                                                           : "\"" + type.substr(0, type.find(';')) + "\"";
  return "The service answered with " + what + " instead of JSON, so addr (\"" + f.addr +
         "\") does not look like the service's API: set it to the API's base URL.";
}

bool CertificateNotVerified(const Error& err) {
  const std::string& text = err.message();
  return text.find("failed to verify certificate") != std::string::npos ||
         text.find("certificate verify failed") != std::string::npos;
}

}  // namespace

std::string httpErrHint(const Error& err, const HttpResponsePtr& response, const Client& client, bool listing) {
  const ConfigFacts& facts = client.facts;
  if (response == nullptr) {
    if (CertificateNotVerified(err)) {
      return "The service's certificate did not verify: to trust a private certificate authority, set SSL_CERT_FILE "
             "to a PEM file that holds it (it replaces the system's trust store) or SSL_CERT_DIR to a folder of "
             "hashed certificates.";
    }
    return {};
  }
  const int status = response->status_code;
  if (status == 401) return Unauthorized(facts);
  if (status == 403) return Forbidden(client.OrgID);
  if (status == 404 && listing) {
    return "A list was answered with 404: check that addr (\"" + facts.addr +
           "\") is the service API's base URL, with its path prefix such as /api/v1.";
  }
  if (status >= 200 && status < 300 && err.kind() == Error::Kind::kOpenAPI &&
      !IsJson(response->headers.Get("Content-Type"))) {
    return NotJson(*response, facts);
  }
  return {};
}

}  // namespace zoderavi::provider
