// The provider configuration as read from Terraform, with environment fallbacks.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

inline constexpr const char* kDefaultAddr = "http://localhost:8080/api/v1";

struct providerModel {
  tfplugin::String Addr;
  tfplugin::String Bearer;
  tfplugin::String APIKey;
  tfplugin::String OrgKey;
  tfplugin::String OrgSecret;
  tfplugin::String OrgID;

  static constexpr auto Fields() {
    return std::make_tuple(
        tfplugin::Field("addr", &providerModel::Addr), tfplugin::Field("bearer", &providerModel::Bearer),
        tfplugin::Field("api_key", &providerModel::APIKey), tfplugin::Field("org_key", &providerModel::OrgKey),
        tfplugin::Field("org_secret", &providerModel::OrgSecret), tfplugin::Field("org_id", &providerModel::OrgID));
  }
};

tfplugin::Schema providerConfigSchema();
// Reads the configuration and fills null or unknown attributes from the environment.
std::pair<providerModel, tfplugin::Diagnostics> readConfig(const tfplugin::TfObject& config);
// The text when known; the empty text when null or unknown.
std::string strOrEmpty(const tfplugin::String& value);
// An error on "addr" for an address with a query or a fragment: operation
// paths are appended to the address, so neither can ever reach the service
// as written (and a query there is where credentials tend to be put).
tfplugin::Diagnostics addrErrors(const providerModel& model);
// The credentials among the settings (bearer, API key, org key and secret),
// which the log and the diagnostics mask.
std::vector<std::string> credentialsOf(const providerModel& model);
// Warnings on settings that are accepted but cannot work as they are: an addr
// that is not an absolute http or https URL, an org_id that is not a UUID.
tfplugin::Diagnostics configWarnings(const providerModel& model);

}  // namespace zoderavi::provider
