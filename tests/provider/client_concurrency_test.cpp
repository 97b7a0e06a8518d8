// One Client serves every object type at once: its transport and configuration
// are only read after NewClient, so concurrent operations must not interfere.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/client.h"
#include "internal/provider/frame.h"
#include "tests/support/recording_server.h"

namespace zoderavi::provider {
namespace {

TEST(ClientConcurrencyTest, ConcurrentListsEachCarryTheirOwnQueryAndTheSameHeaders) {
  testsupport::RecordingServer server;
  // The handler captures nothing and gives every request the same one-element list, so it needs no
  // lock of its own.
  server.SetHandler([](const testsupport::RecordedRequest&) {
    return testsupport::ScriptedResponse{200, {{"Content-Type", "application/json"}}, R"([{"hostname":"h"}])", false};
  });
  providerModel model;
  model.Addr = tfplugin::String::Known(server.BaseUrl() + "/api/v1");
  model.Bearer = tfplugin::String::Known("tok");
  model.OrgID = tfplugin::String::Known("org-1");
  auto [made, diags] = NewClient(model);
  ASSERT_TRUE(diags.empty());
  // A named copy: clang 14 cannot capture a structured binding in a lambda.
  const auto client = made;

  constexpr int kThreads = 8;
  constexpr int kCalls = 10;
  // Workers only count failures here, and the main thread asserts on the total once they are done.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Everything but t is captured by reference, so the threads must be joined before these locals
    // go away. The loop variable is copied because it changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        auto res = client->SDK->ServersAPI.ListServers(Context::Background())
                       .Role(std::string("r").append(std::to_string(t)).append("-").append(std::to_string(i)))
                       .Execute();
        if (res.error || res.result.size() != 1) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  std::vector<testsupport::RecordedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kCalls));
  std::set<std::string> targets;
  for (const auto& r : got) {
    targets.insert(r.target);
    // A count above one would mean that calls pile headers onto shared state.
    EXPECT_EQ(r.HeaderCount("Authorization"), 1U);
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.Header("X-Org-ID"), "org-1");
  }
  // The set drops duplicates, so it holds all 80 targets only if they differ.
  EXPECT_EQ(targets.size(), got.size()) << "every call sends its own query";
}

}  // namespace
}  // namespace zoderavi::provider
