// The retry policy, through real operations against the loopback recorder:
// what is sent again, how long it waits, and where it stops.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/src/runtime/retry_send.h"
#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::kJsonType;
using testsupport::kTextType;
using testsupport::ScriptedResponse;

// When each attempt went out, as the configuration's log tells it.
class AttemptLog : public LogSink {
 public:
  // Keeps just the moment of the attempt and returns null, so there is no log object to follow the
  // exchange further. Attempts that never reach the recorder are noted here too, which is why some
  // tests count the entries of sent_ and not the requests.
  std::unique_ptr<ExchangeLog> Sending(const HttpRequest&) override {
    std::lock_guard lock(mu_);
    sent_.push_back(Clock::now());
    return nullptr;
  }
  // Returns a copy taken under the lock, so a test can index the times without holding mu_.
  std::vector<Clock::time_point> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Clock::time_point> sent_;
};

// Turns retries on for the tests below. MaxAttempts of 4 is one more than the longest scripted
// sequence needs (two refusals and a success), and the first backoff of 1 ms keeps the tests
// quick. Tests that need other limits change cfg_ before they call.
class RetryTest : public testsupport::SdkAreaTest {
 protected:
  RetryTest() : log_(std::make_shared<AttemptLog>()) {
    cfg_->Log = log_;
    // The first send counts as an attempt: with the value 3, a later test sees exactly three sends
    // and not four.
    cfg_->Retry.MaxAttempts = 4;
    cfg_->Retry.InitialBackoff = 1ms;
  }
  const APIClient& c() const { return *client_; }

  std::shared_ptr<AttemptLog> log_;
};

TEST_F(RetryTest, OffByDefault) {
  // Drops the fixture's settings for a default-constructed policy. A second attempt would raise
  // the request count to 2.
  cfg_->Retry = RetryPolicy{};
  server_.Enqueue({503, kTextType, "busy"});
  const auto res = c().ServersAPI.ListServers(Context::Background()).Execute();
  EXPECT_THAT(res.error, StatusIs(503));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(RetryTest, AReadOrDeleteIsSentAgainWhileTheServiceShedsLoad) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // the answers before the last
    bool delete_call;
  };
  const std::vector<Case> cases = {
      {"429", {429}, false}, {"502", {502}, false},          {"503, 503", {503, 503}, false},
      {"504", {504}, false}, {"a delete, 503", {503}, true}, {"a delete, 502 then 429", {502, 429}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The recorder lives through the whole table, so each case measures the growth of the count
    // and not the count itself.
    const std::size_t before = server_.RequestCount();
    // Answers are served in the order they are queued, so the refusals must go in before the
    // success. For 502 then 429 on a delete, the 204 is the third answer and the count grows by 3.
    for (int status : k.statuses) server_.Enqueue({status, kTextType, "busy"});
    Error err;
    if (k.delete_call) {
      server_.Enqueue({204, kTextType, ""});
      err = c().ServersAPI.DeleteServer(Context::Background(), "s1").Execute().error;
    } else {
      server_.Enqueue({200, kJsonType, R"([{"id":"s1"}])"});
      const auto res = c().ServersAPI.ListServers(Context::Background()).Execute();
      err = res.error;
      EXPECT_EQ(res.result.size(), 1u);
    }
    EXPECT_THAT(err, IsOk());
    EXPECT_EQ(server_.RequestCount() - before, k.statuses.size() + 1);
  }
}

// A 503 to a POST shows that the service had the request, so a repeat could create a second
// server. The 500 and 404 go to a GET, which could be repeated, and are still final.
TEST_F(RetryTest, WhatIsNotSafeToRepeatOrNotWorthItIsSentOnce) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    bool post;
  };
  const std::vector<Case> cases = {
      {"a create that reached the service", {503, kTextType, "busy"}, true},
      {"another error status", {500, kTextType, "broken"}, false},
      {"a refusal", {404, kTextType, "no such server"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t before = server_.RequestCount();
    server_.Enqueue(k.answer);
    const Error err = k.post ? c().ServersAPI.CreateServer(Context::Background()).Body({}).Execute().error
                             : c().ServersAPI.GetServer(Context::Background(), "s1").Execute().error;
    EXPECT_THAT(err, StatusIs(k.answer.status));
    EXPECT_EQ(server_.RequestCount() - before, 1u);
  }
}

TEST_F(RetryTest, ACallThatNeverReachedTheServiceIsSentAgainWhateverItsMethod) {
  cfg_->SetBaseURL("http://127.0.0.1:9/api/v1");  // nothing listens on the discard port
  cfg_->Retry.MaxAttempts = 3;
  const auto res = c().ServersAPI.CreateServer(Context::Background()).Body({}).Execute();
  // Asserted first, because NotSent and the attempt count only mean something here if the failure
  // was in the transport.
  ASSERT_THAT(res.error, StatusIs(Error::Kind::kTransport));
  EXPECT_TRUE(res.error.NotSent());
  // Counted through the log, since the recorder never sees these attempts.
  EXPECT_EQ(log_->sent().size(), 3u);
}

TEST_F(RetryTest, RetryAfterIsWaitedForWithinItsCap) {
  cfg_->Retry.MaxRetryAfter = 3s;
  server_.Enqueue({503, {{"Retry-After", "1"}, {"Content-Type", "text/plain"}}, "busy"});
  server_.Enqueue({200, kJsonType, "[]"});
  ASSERT_THAT(c().ServersAPI.ListServers(Context::Background()).Execute(), IsOk());
  const auto sent = log_->sent();
  ASSERT_EQ(sent.size(), 2u);
  // The backoff starts at 1 ms, so a gap of a full second can only come from the header.
  EXPECT_GE(sent[1] - sent[0], 1s);

  // Beyond the cap the answer is the outcome, at once.
  server_.Enqueue({503, {{"Retry-After", "120"}, {"Content-Type", "text/plain"}}, "busy"});
  const auto started = Clock::now();
  const auto res = c().ServersAPI.ListServers(Context::Background()).Execute();
  EXPECT_THAT(res.error, StatusIs(503));
  EXPECT_LT(Clock::now() - started, 1s);
  // Two requests from the first call and one from the second, so the 120 s answer caused no
  // further send.
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(RetryTest, TheContextBoundsEveryWait) {
  // With both the first backoff and its ceiling at 5 s, the wait is far longer than the limits
  // checked below, so a call that sat it out would fail them.
  cfg_->Retry.InitialBackoff = 5s;
  cfg_->Retry.MaxBackoff = 5s;
  // A deadline the wait would pass: the last answer comes back without waiting.
  server_.Enqueue({503, kTextType, "busy"});
  auto started = Clock::now();
  const auto bounded = c().ServersAPI.ListServers(Context::Background().WithTimeout(1s)).Execute();
  EXPECT_THAT(bounded.error, StatusIs(503));
  EXPECT_LT(Clock::now() - started, 1s);

  // Cancelled while waiting: the call ends at once, as cancelled.
  server_.Enqueue({503, kTextType, "busy"});
  auto [ctx, cancel] = Context::Background().WithCancel();
  // The init-capture copies the function, because a lambda cannot portably capture a structured
  // binding by name before C++20.
  std::thread canceller([cancel = cancel] {
    // Leaves time for the 503 to arrive, so that the cancellation falls into the 5 s wait.
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  started = Clock::now();
  const auto cancelled = c().ServersAPI.ListServers(ctx).Execute();
  // Joined ahead of the checks: destroying a thread that is still joinable ends the process.
  canceller.join();
  EXPECT_TRUE(IsCanceled(cancelled.error)) << cancelled.error.message();
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST_F(RetryTest, AStallIsNotSentAgain) {
  cfg_->StallTimeout = 200ms;
  // The last field makes the recorder hold the request without answering, so the 200 never goes
  // out. The service has the request by then, and even a GET is not repeated.
  server_.Enqueue(ScriptedResponse{200, kJsonType, "", true});
  const auto res = c().ServersAPI.ListServers(Context::Background()).Execute();
  EXPECT_TRUE(IsStalled(res.error)) << res.error.message();
  EXPECT_EQ(log_->sent().size(), 1u);
}

// The current time is passed in, so dates give fixed results: 07:08:19 against 07:08:09 is 10 s. A
// date in the past gives zero, a number too large to hold gives 24 h, and text that is neither
// form gives no value.
TEST(RetryAfterTest, ReadsSecondsAndHttpDates) {
  // 2024-05-06T07:08:09Z
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} + 7h + 8min + 9s;
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> want;
  };
  const std::vector<Case> cases = {
      {"3", 3s},
      {" 0 ", 0ms},
      {"Mon, 06 May 2024 07:08:19 GMT", 10s},
      {"Mon, 06 May 2024 07:00:00 GMT", 0ms},  // in the past
      {"99999999999999999999", 24h},
      {"soon", std::nullopt},
      {"-1", std::nullopt},
      {"Mon, 06 May 2024 07:08:19 CET", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    HttpResponse response;
    // The empty value stands for a response without the header, not for a header with empty text.
    if (*k.value != '\0') response.headers.Add("Retry-After", k.value);
    EXPECT_EQ(internal::RetryAfter(response, now), k.want);
  }
}

}  // namespace
}  // namespace zoderavi
