/*
 * Turns the provider's settings into one providerModel and answers what other code asks of it. The
 * schema names the attributes, readConfig loads them and fills those left open from environment
 * variables, and the remaining functions read the finished model. They don't look at the
 * environment themselves, so readConfig has to run first for its fallbacks and the default address
 * to count.
 */
#include "internal/provider/config.h"

#include <cstdlib>

#include "internal/provider/log_redact.h"
#include "internal/tfplugin/validators.h"

namespace zoderavi::provider {
namespace {

// An unset variable and one set to the empty text read alike.
std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

bool IsOpen(const tfplugin::String& v) { return v.IsNull() || v.IsUnknown(); }

// A null or unknown attribute takes the variable when it is set.
void FallBack(tfplugin::String& attr, const char* variable) {
  // A configured value wins over the variable, even when it is empty: an api_key of "" is known,
  // so it stays empty and ZODERAVI_API_KEY is not consulted.
  if (!IsOpen(attr)) return;
  std::string v = EnvText(variable);
  // With no variable either, the attribute stays null or unknown, and strOrEmpty later reads both
  // as no value.
  if (!v.empty()) attr = tfplugin::String::Known(std::move(v));
}

}  // namespace

tfplugin::Schema providerConfigSchema() {
  tfplugin::Schema s;
  s.attributes = {
      tfplugin::StringAttribute("addr").Optional().Describe(
          "Base URL to the zoderavi API (e.g. https://api.example.com/api/v1). Defaults to "
          "http://localhost:8080/api/v1."),
      tfplugin::StringAttribute("bearer").Optional().Sensitive().Describe("Bearer token (user access token)."),
      tfplugin::StringAttribute("api_key").Optional().Sensitive().Describe("User API key for key-only auth."),
      tfplugin::StringAttribute("org_key").Optional().Sensitive().Describe("Org-scoped key for machine auth."),
      tfplugin::StringAttribute("org_secret").Optional().Sensitive().Describe("Org-scoped secret for machine auth."),
      tfplugin::StringAttribute("org_id")
          .Optional()
          .Describe("Organization ID (UUID). Required for user/bearer and user API key auth unless single-org "
                    "membership. Omitted for org key/secret (derived server-side).")
          .Validate(tfplugin::validators::LengthAtLeast(1)),
  };
  return s;
}

// The fallbacks run whatever Get reported, so the caller receives a filled model together with the
// diagnostics and has to look at both. On return Addr is known and OrgID is known or null, while
// the credentials may still be unknown.
std::pair<providerModel, tfplugin::Diagnostics> readConfig(const tfplugin::TfObject& config) {
  providerModel m;
  tfplugin::Diagnostics diags = config.Get(m);

  if (IsOpen(m.Addr)) {
    std::string v = EnvText("ZODERAVI_ADDR");
    m.Addr = tfplugin::String::Known(v.empty() ? std::string(kDefaultAddr) : std::move(v));
  }
  FallBack(m.Bearer, "ZODERAVI_TOKEN");
  FallBack(m.APIKey, "ZODERAVI_API_KEY");
  FallBack(m.OrgKey, "ZODERAVI_ORG_KEY");
  FallBack(m.OrgSecret, "ZODERAVI_ORG_SECRET");
  if (IsOpen(m.OrgID)) {
    std::string v = EnvText("ZODERAVI_ORG_ID");
    // An organisation left open means none, never "decided later".
    m.OrgID = v.empty() ? tfplugin::String::Null() : tfplugin::String::Known(std::move(v));
  }
  return {std::move(m), std::move(diags)};
}

std::string strOrEmpty(const tfplugin::String& value) { return value.IsKnown() ? value.ValueString() : std::string(); }

tfplugin::Diagnostics addrErrors(const providerModel& model) {
  tfplugin::Diagnostics diags;
  const std::string addr = strOrEmpty(model.Addr);
  // The mark that comes first decides the wording: "/v1?a#b" is reported as a query, "/v1#a?b" as
  // a fragment, since a "?" after "#" belongs to the fragment.
  const std::size_t at = addr.find_first_of("?#");
  if (at == std::string::npos) return diags;
  const char* what = addr[at] == '?' ? "a query (\"?...\")" : "a fragment (\"#...\")";
  // The address is shown as the log shows URLs: without user info or values.
  diags.AddAttributeError(tfplugin::Path::Root("addr"), "Invalid Service Address",
                          "The address " + LogRedactor({}).Text(addr) + " (from addr or ZODERAVI_ADDR) has " + what +
                              ". Operation paths are appended to the address, so the service could never answer "
                              "it as meant: give the base URL alone, such as https://api.example.com/api/v1, and "
                              "the credentials in bearer, api_key, org_key and org_secret.");
  return diags;
}

// Unset credentials come back as empty strings, so the list keeps its length and order. A new
// credential attribute has to be added here too, or the code that masks by this list won't know
// it.
std::vector<std::string> credentialsOf(const providerModel& model) {
  return {strOrEmpty(model.Bearer), strOrEmpty(model.APIKey), strOrEmpty(model.OrgKey), strOrEmpty(model.OrgSecret)};
}

}  // namespace zoderavi::provider
