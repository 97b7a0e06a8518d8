#pragma once

// Shared pieces of the per-area API client tests: a client aimed at a
// RecordingServer, contexts that carry credentials, and a uniform view of what
// an operation returned, so that one table can hold operations of any result type.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "zoderavi/zoderavi.h"

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
inline const HeaderList kJsonType = {{"Content-Type", "application/json"}};
inline const HeaderList kTextType = {{"Content-Type", "text/plain; charset=utf-8"}};

// The credential headers, each filled by one security scheme.
inline const std::vector<std::string> kCredentialHeaders = {"Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET"};

inline zoderavi::Context WithKeys(std::map<std::string, zoderavi::APIKey> keys) {
  return zoderavi::Context::Background().WithValue(zoderavi::ContextAPIKeys, std::any(std::move(keys)));
}

// A key for every scheme of the API; the bearer token carries its prefix.
inline zoderavi::Context WithEveryKey() {
  return WithKeys({{"ApiKeyAuth", {"ak-1", ""}},
                   {"OrgKeyAuth", {"ok-1", ""}},
                   {"OrgSecretAuth", {"os-1", ""}},
                   {"BearerAuth", {"tok-1", "Bearer"}}});
}

// The credential headers a request carried, header name -> value.
inline std::map<std::string, std::string> CredentialsSent(const RecordedRequest& request) {
  std::map<std::string, std::string> sent;
  for (const std::string& name : kCredentialHeaders) {
    if (request.HasHeader(name)) sent[name] = request.Header(name);
  }
  return sent;
}

// The answer and the error of one run, whatever the result type.
template <class T>
zoderavi::ApiResult<void> WithoutResult(const zoderavi::ApiResult<T>& result) {
  return {result.response, result.error};
}

// A client whose one base URL is the recording server's "/api/v1".
class SdkAreaTest : public ::testing::Test {
 protected:
  SdkAreaTest() : cfg_(zoderavi::NewConfiguration()) {
    cfg_->Servers =
        zoderavi::ServerConfigurations{zoderavi::ServerConfiguration{server_.BaseUrl() + "/api/v1", "", {}}};
    client_ = zoderavi::NewAPIClient(cfg_);
  }

  RecordingServer server_;
  std::shared_ptr<zoderavi::Configuration> cfg_;
  std::shared_ptr<zoderavi::APIClient> client_;
};

}  // namespace testsupport
