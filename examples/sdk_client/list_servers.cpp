// A small program on top of the Zoderavi API client: lists the servers of the
// service at ZODERAVI_ADDR and checks its health, with the bearer token from
// ZODERAVI_TOKEN. Errors are printed as the library reports them.
//
//   ZODERAVI_ADDR=https://zoderavi.example.com/api/v1 ZODERAVI_TOKEN=... zoderavi_sdk_example
#include <any>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "zoderavi/zoderavi.h"

namespace {

std::string Env(const char* name, std::string fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// The error text, the status of the answer when one came back, and the
// service's body for API errors.
void Report(const std::string& what, const zoderavi::Error& err, const zoderavi::HttpResponsePtr& response) {
  std::cerr << what << " failed: " << err.message() << "\n";
  if (response != nullptr) std::cerr << "  status: " << response->status << "\n";
  if (const zoderavi::GenericOpenAPIError* api = err.AsOpenAPI(); api != nullptr && !api->Body().empty()) {
    std::cerr << "  body: " << api->Body() << "\n";
  }
}

}  // namespace

int main() {
  const std::string addr = Env("ZODERAVI_ADDR", "http://localhost:8080/api/v1");
  const std::string token = Env("ZODERAVI_TOKEN");

  auto cfg = zoderavi::NewConfiguration();
  cfg->SetBaseURL(addr);
  auto client = zoderavi::NewAPIClient(cfg);

  // The library adds credentials only from the request context.
  zoderavi::Context ctx = zoderavi::Context::Background().WithTimeout(std::chrono::seconds(30));
  if (!token.empty()) {
    std::map<std::string, zoderavi::APIKey> keys{{"BearerAuth", zoderavi::APIKey{token, "Bearer"}}};
    ctx = ctx.WithValue(zoderavi::ContextAPIKeys, std::any(std::move(keys)));
  }

  int status = EXIT_SUCCESS;

  auto servers = client->ServersAPI.ListServers(ctx).Execute();
  if (servers.error) {
    Report("List servers", servers.error, servers.response);
    status = EXIT_FAILURE;
  } else {
    std::cout << servers.result.size() << " server(s)\n";
    for (const zoderavi::DtoServerResponse& server : servers.result) {
      std::cout << "  " << server.GetId() << "  " << server.GetHostname() << "  " << server.GetRole() << "  "
                << server.GetStatus() << "\n";
    }
  }

  auto health = client->HealthAPI.HealthCheckOperationId(ctx).Execute();
  if (health.error) {
    Report("Health check", health.error, health.response);
    status = EXIT_FAILURE;
  } else {
    std::cout << "health: " << (health.result ? health.result->GetStatus() : std::string("(no answer body)")) << "\n";
  }
  return status;
}
