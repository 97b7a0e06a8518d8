// The client's log: a sink of the caller's on the configuration, the debug
// dumps sent where the caller says, and the logging transport.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::IsOk;
using testsupport::kJsonType;
using testsupport::kTextType;

// What a sink heard, one line per event.
class RecordingSink : public LogSink {
 public:
  // Read through Enabled() without the lock, so change it between calls and not while one is
  // running.
  bool enabled = true;
  bool Enabled() const override { return enabled; }
  // Notes the request at once and returns a Record for the same exchange, which later adds the
  // outcome line. One finished exchange therefore leaves two lines, the "send" line first.
  std::unique_ptr<ExchangeLog> Sending(const HttpRequest& request) override {
    Add("send " + request.method + " " + request.url.RequestURI() + " auth=" + request.headers.Get("Authorization"));
    // The Record holds a plain pointer to this sink, so the sink must outlive it. The tests keep a
    // shared_ptr to the sink until they end.
    return std::make_unique<Record>(this);
  }
  // Returns a copy made under the lock, so a caller can inspect it without holding up or racing
  // with Add.
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  class Record : public ExchangeLog {
   public:
    explicit Record(RecordingSink* sink) : sink_(sink) {}
    // An error here came along with a response, hence "broken" and not "failed". The " (no time)"
    // mark appears when the duration is zero or negative, so expecting exactly "answer 200 OK"
    // also checks that a time was measured.
    void Answered(const HttpResponse& response, const Error& error, std::chrono::nanoseconds took) override {
      sink_->Add("answer " + response.status + (error ? " broken: " + error.message() : "") +
                 (took.count() > 0 ? "" : " (no time)"));
    }
    // Reduces the error to its kind, since the text of a connection failure can differ between
    // systems and would make exact comparison brittle.
    void Failed(const Error& error, std::chrono::nanoseconds) override {
      sink_->Add(std::string("failed ") + (error.kind() == Error::Kind::kTransport ? "transport" : "other"));
    }

   private:
    RecordingSink* sink_;
  };
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(line));
  }
  // Guards events_; mutable because the const events() has to lock it too.
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

class LogSinkTest : public testsupport::SdkAreaTest {
 protected:
  const APIClient& c() const { return *client_; }
};

TEST_F(LogSinkTest, TheConfigurationsSinkHearsEveryExchange) {
  auto sink = std::make_shared<RecordingSink>();
  // The configuration is changed between calls in this test, which relies on the client picking up
  // the new values for the next call.
  cfg_->Log = sink;
  cfg_->Debug = true;  // the sink takes the place of the dumps
  std::vector<std::string> process_log;
  internal::SetLogSinkForTesting([&process_log](std::string_view entry) { process_log.emplace_back(entry); });
  const Context ctx = WithBearerToken(Context::Background(), "tok-1");
  server_.Enqueue({200, kJsonType, "[]"});
  ASSERT_THAT(c().ServersAPI.ListServers(ctx).Status("ready").Execute(), IsOk());
  server_.Enqueue({404, kTextType, "gone"});
  EXPECT_TRUE(IsNotFound(c().ServersAPI.GetServer(ctx, "s1").Execute().error));
  // Nothing is expected to listen on this port, so the call ends without a response and the sink
  // gets Failed. The /api/v1 prefix stays so that the logged target keeps its usual form.
  cfg_->SetBaseURL("http://127.0.0.1:9/api/v1");
  EXPECT_TRUE(c().HealthAPI.HealthCheckOperationId(Context::Background()).Execute().error);
  internal::SetLogSinkForTesting(nullptr);

  // Three calls give three pairs in call order. The last pair has an empty auth because that call
  // runs on the background context, without the token.
  EXPECT_THAT(sink->events(),
              ::testing::ElementsAre("send GET /api/v1/servers?status=ready auth=Bearer tok-1", "answer 200 OK",
                                     "send GET /api/v1/servers/s1 auth=Bearer tok-1", "answer 404 Not Found",
                                     "send GET /api/v1/healthz auth=", "failed transport"));
  // Debug is on, so dumps in the process log would mean that the configured sink was added to them
  // and did not replace them.
  EXPECT_TRUE(process_log.empty());

  // A sink that wants nothing now hears nothing.
  sink->enabled = false;
  cfg_->SetBaseURL(server_.BaseUrl() + "/api/v1");
  ASSERT_THAT(c().HealthAPI.HealthCheckOperationId(Context::Background()).Execute(), IsOk());
  // Still the six lines of the first three calls: the fourth succeeded without adding a "send" or
  // an "answer".
  EXPECT_EQ(sink->events().size(), 6u);
}

TEST_F(LogSinkTest, TheDebugDumpsGoWhereTheCallerSays) {
  std::vector<std::string> entries;
  std::vector<std::string> process_log;
  // The entry arrives as a view, so the callback copies it into a string that can be checked after
  // the call.
  cfg_->Log = DumpLogSink([&entries](std::string_view entry) { entries.emplace_back(entry); });
  internal::SetLogSinkForTesting([&process_log](std::string_view entry) { process_log.emplace_back(entry); });
  server_.Enqueue({201, kJsonType, R"({"id":"s1"})"});
  const Context ctx = WithAPIKeys(Context::Background(), {{"OrgKeyAuth", {"ok-sekrit", ""}}});
  ASSERT_THAT(c().ServersAPI.CreateServer(ctx).Body({}).Execute(), IsOk());
  internal::SetLogSinkForTesting(nullptr);

  EXPECT_TRUE(process_log.empty());
  // One entry for the request and one for the answer; the index checks below depend on that order.
  ASSERT_EQ(entries.size(), 2u);
  // The whole entry must match: date, time, a space and a newline, then the dump and a closing
  // newline. Line ends are listed beside the dot so that the match spans lines however the regex
  // engine treats a dot.
  EXPECT_THAT(entries[0], ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} \n(.|\r|\n)*\n"));
  EXPECT_THAT(entries[0], HasSubstr("\nPOST /api/v1/servers HTTP/1.1\r\n"));
  EXPECT_THAT(entries[0], HasSubstr("\r\nX-ORG-KEY: [MASKED]\r\n"));
  // Looks for a fragment of the key and not all of it, so a partly masked value fails as well.
  EXPECT_THAT(entries[0], Not(HasSubstr("sekrit")));
  EXPECT_THAT(entries[1], HasSubstr("\nHTTP/1.1 201 Created\r\n"));
}

TEST_F(LogSinkTest, TheLoggingTransportHearsWhatGoesOnTheWire) {
  auto sink = std::make_shared<RecordingSink>();
  // The sink wraps the transport itself, beneath the following of redirects, so the 302 and the
  // request it leads to are heard as separate exchanges.
  cfg_->HTTPClient = std::make_shared<HttpClient>(LoggingTransport(SocketTransport(), sink));
  // A redirect is two exchanges on the wire and one call.
  server_.Enqueue({302, {{"Location", "/api/v1/servers/s2"}}, ""});
  server_.Enqueue({200, kJsonType, R"({"id":"s2"})"});
  const auto res = c().ServersAPI.GetServer(Context::Background(), "s1").Execute();
  ASSERT_THAT(res, IsOk());
  EXPECT_THAT(sink->events(), ::testing::ElementsAre("send GET /api/v1/servers/s1 auth=", "answer 302 Found",
                                                     "send GET /api/v1/servers/s2 auth=", "answer 200 OK"));
}

}  // namespace
}  // namespace zoderavi
