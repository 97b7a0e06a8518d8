// The stall limit: a service that stops sending ends the call with an error
// that names the operation and the limit; a slow but living one does not.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::BodyDelivery;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

// Every transport honours the limit: the tests run on each.
struct TransportKind {
  const char* name;
  std::shared_ptr<const HttpTransport> (*get)();
};
void PrintTo(const TransportKind& kind, std::ostream* os) { *os << kind.name; }

class StallTest : public ::testing::TestWithParam<TransportKind> {
 protected:
  StallTest() : cfg_(Configure(server_)) { client_ = NewAPIClient(cfg_); }

  static std::shared_ptr<Configuration> Configure(const RecordingServer& server) {
    auto cfg = NewConfiguration();
    cfg->SetBaseURL(server.BaseUrl() + "/api/v1");
    cfg->StallTimeout = 300ms;
    cfg->HTTPClient = std::make_shared<HttpClient>(GetParam().get());
    return cfg;
  }

  std::string ListUrl() const { return server_.BaseUrl() + "/api/v1/servers"; }

  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::shared_ptr<APIClient> client_;
};

TEST_P(StallTest, ASilentServiceEndsTheCallNamingOperationAndLimit) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    BodyDelivery delivery;
    bool answer_back;  // the status line and headers came before the silence
    std::string partial_body;
  };
  const std::vector<Case> cases = {
      {"no answer at all", ScriptedResponse{200, kJson, "[]", true}, BodyDelivery{}, false, ""},
      {"body stops halfway", ScriptedResponse{200, kJson, R"([{"id":"a"},{"id":"b"}])", false},
       BodyDelivery{5, true, 0ms}, true, R"([{"id)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    auto cfg = Configure(server);
    server.Enqueue(c.answer, c.delivery);
    const auto started = Clock::now();
    const auto res = NewAPIClient(cfg)->ServersAPI.ListServers(Context::Background()).Execute();
    const auto took = Clock::now() - started;
    EXPECT_THAT(res.error, StatusIs(Error::Kind::kStalled));
    EXPECT_EQ(res.error.message(), "ServersAPIService.ListServers: Get \"" + server.BaseUrl() +
                                       "/api/v1/servers\": the service sent nothing for 300ms (stall limit)");
    EXPECT_TRUE(res.result.empty());
    ASSERT_EQ(res.response != nullptr, c.answer_back);
    if (res.response) {
      EXPECT_EQ(res.response->status_code, 200);
      EXPECT_EQ(res.response->body, c.partial_body);
    }
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);  // generous: a loaded machine
    server.Stop();
  }
}

TEST_P(StallTest, ASlowButSteadyAnswerIsNotCut) {
  // Sixteen bytes, 100 ms apart: longer in total than the limit, but never a
  // pause near it, even where a loaded machine lets a woken thread wait
  // hundreds of milliseconds for a core.
  cfg_->StallTimeout = 1s;
  server_.Enqueue(ScriptedResponse{200, kJson, R"([{},{},{},{},{}])", false}, BodyDelivery{std::nullopt, false, 100ms});
  const auto res = client_->ServersAPI.ListServers(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  EXPECT_EQ(res.result.size(), 5u);
}

TEST_P(StallTest, ZeroTurnsTheLimitOff) {
  cfg_->StallTimeout = 0ms;
  server_.Enqueue(ScriptedResponse{200, kJson, "[]", true});
  const auto started = Clock::now();
  const auto res = client_->ServersAPI.ListServers(Context::Background().WithTimeout(700ms)).Execute();
  // The context's deadline ended it, well after the 300 ms the limit had been.
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kDeadlineExceeded));
  EXPECT_GE(Clock::now() - started, 700ms);
}

TEST_P(StallTest, CancellationStaysAsItWas) {
  cfg_->StallTimeout = 60s;
  server_.Enqueue(ScriptedResponse{200, kJson, "[]", true});
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  const auto res = client_->ServersAPI.ListServers(ctx).Execute();
  canceller.join();
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kCanceled, "Get \"" + ListUrl() + "\": context canceled"));
}

INSTANTIATE_TEST_SUITE_P(Transports, StallTest, ::testing::Values(TransportKind{"socket", &SocketTransport}),
                         [](const ::testing::TestParamInfo<TransportKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST(StallTimeoutTest, ParsesWhatUsersWrite) {
  struct Case {
    const char* text;
    std::chrono::milliseconds want;
  };
  const std::vector<Case> cases = {
      {"90", 90s}, {"90s", 90s}, {"1500ms", 1500ms}, {"2m", 120s}, {"1h", 3600s}, {"0", 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [limit, err] = ParseStallTimeout(c.text);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(limit, c.want);
  }
}

TEST(StallTimeoutTest, RefusesWhatIsNoDuration) {
  for (const char* text : {"", "-5", "1.5s", "10 s", "5x", "s", "99999999999999999999", "9000h"}) {
    SCOPED_TRACE(text);
    auto [limit, err] = ParseStallTimeout(text);
    ASSERT_TRUE(err);
    EXPECT_THAT(err, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(err.message(), "invalid stall limit \"" + std::string(text) +
                                 "\": want a whole number of seconds or a number with the unit ms, s, m or h, "
                                 "such as 90s");
  }
}

TEST(StallTimeoutTest, DurationsReadAsWritten) {
  EXPECT_EQ(FormatDuration(60s), "60s");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(1050ms), "1.05s");
  EXPECT_EQ(FormatDuration(250ms), "250ms");
  EXPECT_EQ(NewConfiguration()->StallTimeout, 60s);
}

}  // namespace
}  // namespace zoderavi
