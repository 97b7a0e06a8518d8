/*
 * Calls one shared APIClientCore from several threads, with debug logging on, against a recording
 * server. The server's handler builds each answer from the id in the request path, so a worker can
 * tell its own answer from another's. Workers only count mismatches in an atomic, and the log sink
 * collects entries under a mutex. Both are checked after the join.
 */
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/sample_models.h"
#include "zoderavi/api/security_schemes.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/operation.h"

namespace zoderavi::internal {
namespace {

using testsupport::SampleModel;

constexpr std::array<std::string_view, 1> kJson = {"application/json"};
constexpr std::array<SecurityScheme, 1> kBearer = {kSchemeBearerAuth};
constexpr std::array<int, 1> kListed = {404};
constexpr OperationSpec kGet{"SamplesAPIService.GetSample",
                             "GET",
                             "/samples/{id}",
                             {},
                             kJson,
                             kBearer,
                             kSecuritySchemes,
                             kListed,
                             &DecodeErrorModel<std::string>,
                             {},
                             {}};

// Many operations over one client at once, with Debug dumps into one log:
// every call gets its own answer and every log entry stays whole.
TEST(OperationConcurrency, ParallelExecutionsShareOneClient) {
  testsupport::RecordingServer server;
  server.SetHandler([](const testsupport::RecordedRequest& request) {
    // For "/samples/missing-2-3" this yields "missing-2-3", and the prefix test below answers 404
    // with that id as the body.
    const std::string id = request.target.substr(request.target.rfind('/') + 1);
    if (id.rfind("missing", 0) == 0) return testsupport::ScriptedResponse{404, {{"Content-Type", "text/plain"}}, id};
    return testsupport::ScriptedResponse{200, {{"Content-Type", "application/json"}}, "{\"id\":\"" + id + "\"}"};
  });
  auto cfg = NewConfiguration();
  cfg->Servers = {ServerConfiguration{server.BaseUrl(), "", {}}};
  cfg->Debug = true;
  const APIClientCore client(cfg);

  std::mutex mu;
  std::vector<std::string> entries;
  // The sink copies each entry because a string_view does not own its text. It refers to mu and
  // entries, so it has to be removed before those locals end.
  SetLogSinkForTesting([&](std::string_view entry) {
    std::lock_guard<std::mutex> lock(mu);
    entries.emplace_back(entry);
  });

  constexpr int kThreads = 8;
  constexpr int kCalls = 10;
  std::atomic<int> failures{0};
  const Context ctx =
      Context::Background().WithValue(ContextAPIKeys, std::map<std::string, APIKey>{{"BearerAuth", {"tok", "Bearer"}}});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while earlier threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // True for i = 0, 3, 6 and 9: four 404 calls and six 200 calls per thread. With t and i
        // both in the id, no two of the 80 calls share one.
        const bool missing = i % 3 == 0;
        const std::string id = (missing ? "missing-" : "s-") + std::to_string(t) + "-" + std::to_string(i);
        OperationInput input(ctx);
        input.PathParam("id", id);
        auto out = Execute<std::optional<SampleModel>>(client, kGet, input);
        const bool ok = missing ? (out.error.message() == "404 Not Found" && out.error.AsOpenAPI() != nullptr &&
                                   std::any_cast<std::string>(out.error.AsOpenAPI()->Model()) == id)
                                : (!out.error && out.result.has_value() && out.result->id == id);
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  SetLogSinkForTesting(nullptr);

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(kThreads * kCalls));
  // One request dump and one response dump per call: 2 * 8 * 10 = 160.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(2 * kThreads * kCalls));
  int requests = 0;
  for (const std::string& entry : entries) {
    const bool is_request = entry.find("\nGET /samples/") != std::string::npos;
    const bool is_response = entry.find("\nHTTP/1.1 ") != std::string::npos;
    // Exactly one pattern must match; two dumps run together would match both.
    EXPECT_NE(is_request, is_response) << entry;
    EXPECT_EQ(entry.find("tok"), std::string::npos) << entry;
    requests += is_request ? 1 : 0;
  }
  EXPECT_EQ(requests, kThreads * kCalls);
}

}  // namespace
}  // namespace zoderavi::internal
