// Uses the installed library: writes a model and runs one operation whose
// context is already cancelled, so the whole client is linked in but nothing
// goes on the network.
#include <iostream>

#include "zoderavi/zoderavi.h"

int main() {
  zoderavi::DtoCreateServerRequest req;
  req.SetHostname("h1");
  req.SetRole("worker");
  auto [json, err] = req.MarshalJSON();
  if (err) {
    std::cerr << err.message() << "\n";
    return 1;
  }
  std::cout << json << "\n";

  auto cfg = zoderavi::NewConfiguration();
  cfg->Servers = zoderavi::ServerConfigurations{zoderavi::ServerConfiguration{"http://127.0.0.1:9/api/v1", "", {}}};
  auto client = zoderavi::NewAPIClient(cfg);
  auto [ctx, cancel] = zoderavi::Context::Background().WithCancel();
  cancel();
  auto health = client->HealthAPI.HealthCheckOperationId(ctx).Execute();
  if (health.error.kind() != zoderavi::Error::Kind::kCanceled) {
    std::cerr << "unexpected result: " << health.error.message() << "\n";
    return 1;
  }
  std::cout << "canceled: " << health.error.message() << "\n";
  return 0;
}
