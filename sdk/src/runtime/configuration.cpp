// The default settings of an API client.
#include "zoderavi/runtime/configuration.h"

#include <memory>
#include <string>
#include <utility>

namespace zoderavi {

const char* const kDefaultUserAgent = "OpenAPI-Generator/1.0.0/cpp";

// Every call makes a new object, so clients built from separate calls do not share settings.
// Server index 0 is the http address and index 1 the https one.
std::shared_ptr<Configuration> NewConfiguration() {
  auto cfg = std::make_shared<Configuration>();
  cfg->UserAgent = kDefaultUserAgent;
  cfg->Debug = false;
  cfg->Servers = ServerConfigurations{
      ServerConfiguration{"http://localhost:8080/api/v1", "No description provided", {}},
      ServerConfiguration{"https://localhost:8080/api/v1", "No description provided", {}},
  };
  return cfg;
}

// A second call with the same key replaces the earlier value.
void Configuration::AddDefaultHeader(std::string key, std::string value) {
  DefaultHeader[std::move(key)] = std::move(value);
}

// Leaves a single server at index 0 and also clears the per-operation servers, which would
// otherwise keep their old addresses.
Configuration& Configuration::SetBaseURL(std::string url) {
  Servers = ServerConfigurations{ServerConfiguration{std::move(url), "", {}}};
  OperationServers.clear();
  return *this;
}

std::pair<std::string, Error> Configuration::ServerURL(int index,
                                                       const std::map<std::string, std::string>& variables) const {
  return Servers.URL(index, variables);
}

}  // namespace zoderavi
