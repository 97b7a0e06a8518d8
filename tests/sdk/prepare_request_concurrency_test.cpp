// Requests prepared at the same time from one shared configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

TEST(PrepareRequestConcurrencyTest, SharedConfigurationIsOnlyRead) {
  auto cfg = NewConfiguration();
  cfg->AddDefaultHeader("X-Trace", "t");
  cfg->Servers = ServerConfigurations{{"http://{region}.zoderavi.test/api/v1", "", {{"region", {"", "eu", {}}}}}};
  const APIClientCore core(cfg);

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  // Threads only bump this counter, and the single check after the joins covers all 8 * 50 = 400
  // rounds.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because the threads are joined before those locals go out of
    // scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto [base, base_err] = core.GetConfig().ServerURLWithContext(Context(), "ServersAPIService.ListServers");
        QueryParams query;
        parameterAddToHeaderOrQuery(query, "filter", ToParamValue(std::map<std::string, int>{{"n", t}}));
        parameterAddToHeaderOrQuery(query, "page", ToParamValue(i));
        const RequestBody body = RequestBody::Map(nlohmann::json{{"t", t}});
        MultipartWriter writer;  // boundaries drawn concurrently
        auto [req, err] = core.prepareRequest(Context::Background(), base + "/servers", "POST", &body,
                                              {{"Content-Type", "application/json"}}, query, {}, {});
        // With t = 3 and i = 7 the query is filter[n]=3&page=7: names in ascending order, brackets
        // unescaped.
        const std::string want_url =
            "http://eu.zoderavi.test/api/v1/servers?filter[n]=" + std::to_string(t) + "&page=" + std::to_string(i);
        if (base_err || err || req.url.String() != want_url || req.body != "{\"t\":" + std::to_string(t) + "}\n" ||
            req.headers.Get("X-Trace") != "t" || writer.Boundary().size() != 60) {
          ++mismatches;
        }
      }
    });
  }
  // Joining first means no thread can still add to the count when it is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zoderavi::internal
