// One APIClient shared by several threads, as the provider shares it between
// the host's concurrent calls: every exchange gets its own answer.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

TEST(ServersApiConcurrencyTest, ConcurrentOperationsGetTheirOwnAnswers) {
  RecordingServer server;
  // Echo the identifier from the path, so that a mixed-up answer shows.
  server.SetHandler([](const RecordedRequest& req) {
    const std::string prefix = "/api/v1/servers/";
    const std::string id = req.target.substr(req.target.rfind('/') + 1);
    if (req.target.compare(0, prefix.size(), prefix) != 0) return ScriptedResponse{400, {}, "bad path"};
    return ScriptedResponse{200, {{"Content-Type", "application/json"}}, "{\"id\":\"" + id + "\"}"};
  });
  auto cfg = NewConfiguration();
  cfg->Servers = ServerConfigurations{ServerConfiguration{server.BaseUrl() + "/api/v1", "", {}}};
  const std::shared_ptr<const APIClient> client = NewAPIClient(cfg);

  constexpr int kThreads = 8;
  constexpr int kCalls = 15;
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // One record per thread, executed again and again: records are values.
      for (int i = 0; i < kCalls; ++i) {
        const std::string id = std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i));
        auto res = client->ServersAPI.GetServer(Context::Background(), id).XOrgID("org").Execute();
        if (res.error || !res.result.has_value()) {
          failures.fetch_add(1);
        } else if (res.result->GetId() != id) {
          mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(kThreads * kCalls));
}

}  // namespace
}  // namespace zoderavi
