// Services and request records share their client's core: none of them can
// outlive what it uses, however short-lived the APIClient they came from.
// (Under AddressSanitizer a dangling use fails these tests outright.)
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

class ClientLifetimeTest : public ::testing::Test {
 protected:
  ClientLifetimeTest() : cfg_(NewConfiguration()) { cfg_->SetBaseURL(server_.BaseUrl() + "/api/v1"); }

  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
};

TEST_F(ClientLifetimeTest, ARecordFromATemporaryClientRunsAfterTheClientIsGone) {
  server_.Enqueue(ScriptedResponse{200, kJson, R"([{"id":"s1"}])"});
  const Context ctx = Context::Background();
  // The client is a temporary of the first statement only.
  auto req = NewAPIClient(cfg_)->ServersAPI.ListServers(ctx);
  const auto res = req.Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_EQ(res.result.size(), 1u);
  EXPECT_EQ(res.result[0].GetId(), "s1");
  EXPECT_EQ(server_.Last().target, "/api/v1/servers");
}

TEST_F(ClientLifetimeTest, ServicesAndRecordsKeepWorkingWhenTheLastClientHandleIsReset) {
  auto client = NewAPIClient(cfg_);
  ServersAPIService servers = client->ServersAPI;  // a copy of the service
  std::optional<ApiGetServerRequest> kept = client->ServersAPI.GetServer(Context::Background(), "a/b").XOrgID("o1");
  const APIClient copy = *client;  // a copy of the root shares the same core
  client.reset();

  server_.Enqueue(ScriptedResponse{200, kJson, R"({"id":"a/b"})"});
  const auto got = kept->Execute();
  ASSERT_THAT(got, IsOk());
  ASSERT_TRUE(got.result.has_value());
  EXPECT_EQ(got.result->GetId(), "a/b");
  EXPECT_EQ(server_.Last().target, "/api/v1/servers/a%2Fb");
  EXPECT_EQ(server_.Last().Header("X-Org-ID"), "o1");

  ASSERT_THAT(servers.DeleteServer(Context::Background(), "x").Execute(), IsOk());
  EXPECT_EQ(server_.Last().method, "DELETE");
  ASSERT_THAT(copy.HealthAPI.HealthCheckOperationId(Context::Background()).Execute(), IsOk());
  EXPECT_EQ(&copy.GetConfig(), cfg_.get());
}

TEST_F(ClientLifetimeTest, RecordsOutliveTheirClientInAContainer) {
  std::vector<ApiListServersRequest> queued;
  for (const char* status : {"ready", "failed"}) {
    queued.push_back(NewAPIClient(cfg_)->ServersAPI.ListServers(Context::Background()).Status(status));
  }
  for (const auto& req : queued) {
    const auto res = req.Execute();
    ASSERT_THAT(res, IsOk());
  }
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/v1/servers?status=ready");
  EXPECT_EQ(requests[1].target, "/api/v1/servers?status=failed");
}

}  // namespace
}  // namespace zoderavi
