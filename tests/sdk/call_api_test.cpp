/*
 * Drives APIClientCore::callAPI against a local recording server, a closed port and an in-memory
 * transport, and checks the result together with what is logged. With Debug on, a request is
 * dumped before it is sent and its response after it arrives, both with credentials masked.
 * LogCapture swaps the process-wide log sink while a test runs, so it has to exist before the call
 * whose entries are wanted.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/configuration.h"

namespace zoderavi::internal {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::IsOk;
using testsupport::StatusIs;

// Collects log entries for one test and restores standard error afterwards.
class LogCapture {
 public:
  // The sink keeps a pointer to this object, so the object must stay in place until its destructor
  // has unset the sink. Captures do not nest: the destructor sets null, not the sink that was
  // there before.
  LogCapture() {
    SetLogSinkForTesting([this](std::string_view entry) {
      std::lock_guard<std::mutex> lock(mu_);
      entries_.emplace_back(entry);
    });
  }
  ~LogCapture() { SetLogSinkForTesting(nullptr); }
  // Returns a copy taken under the lock, so a caller can loop over it while the sink goes on
  // adding entries.
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

// All four credential values contain sekrit, so one substring check finds a leak of any of them.
// X-Org-ID has no such mark because it is expected to stay readable. The lower-case authorization
// shows that header names are matched without regard to case. The parse error of the URL is
// dropped, so callers must pass a valid one.
HttpRequest MakeRequest(const std::string& url) {
  HttpRequest request;
  request.method = "POST";
  request.url = Url::Parse(url).first;
  request.headers.Add("Content-Type", "application/json");
  request.headers.Add("X-API-KEY", "key-sekrit-123");
  request.headers.Add("authorization", "Bearer tok-sekrit-456");
  request.headers.Add("X-ORG-KEY", "org-sekrit-789");
  request.headers.Add("X-ORG-SECRET", "orgsecret-sekrit-000");
  request.headers.Add("X-Org-ID", "org-1");
  request.body = "{\"hostname\":\"h1\"}\n";
  request.has_body = true;
  request.ctx = Context::Background();
  return request;
}

TEST(CallAPI, DebugDumpsBothDirectionsWithCredentialsMasked) {
  testsupport::RecordingServer server;
  server.Enqueue({201, {{"Content-Type", "application/json"}}, "{\"id\":\"s1\"}"});
  auto cfg = NewConfiguration();
  cfg->Debug = true;
  APIClientCore client(cfg);
  LogCapture log;

  RoundTripResult result = client.callAPI(MakeRequest(server.BaseUrl() + "/api/v1/servers?x=1"));
  ASSERT_THAT(result, IsOk());
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status_code, 201);
  EXPECT_EQ(result.response->body, "{\"id\":\"s1\"}");
  // The credentials did reach the service.
  EXPECT_EQ(server.Last().Header("X-API-KEY"), "key-sekrit-123");

  const std::vector<std::string> entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const std::string& entry : entries) {
    // The pattern has to cover the whole entry: a timestamp, a space and a newline, then the dump
    // and a final newline. CR and LF are listed beside the dot so that the dump may span lines.
    EXPECT_THAT(entry, MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \n(.|\r|\n)*\n"));
    EXPECT_THAT(entry, Not(HasSubstr("sekrit")));
  }
  const std::string& request_dump = entries[0];
  // The server's port differs between runs, so the match stops right after the colon.
  EXPECT_THAT(request_dump, HasSubstr("\nPOST /api/v1/servers?x=1 HTTP/1.1\r\nHost: 127.0.0.1:"));
  EXPECT_THAT(request_dump, HasSubstr("\r\nX-API-KEY: [MASKED]\r\n"));
  EXPECT_THAT(request_dump, HasSubstr("\r\nauthorization: [MASKED]\r\n"));
  EXPECT_THAT(request_dump, HasSubstr("\r\nX-ORG-KEY: [MASKED]\r\n"));
  EXPECT_THAT(request_dump, HasSubstr("\r\nX-ORG-SECRET: [MASKED]\r\n"));
  EXPECT_THAT(request_dump, HasSubstr("\r\nX-Org-ID: org-1\r\n"));
  EXPECT_THAT(request_dump, HasSubstr("\r\n\r\n{\"hostname\":\"h1\"}\n"));
  const std::string& response_dump = entries[1];
  EXPECT_THAT(response_dump, HasSubstr("\nHTTP/1.1 201 Created\r\n"));
  // The response body has no newline of its own; the one matched here is the end of the log entry.
  EXPECT_THAT(response_dump, HasSubstr("\r\n\r\n{\"id\":\"s1\"}\n"));
}

TEST(CallAPI, NothingIsLoggedWithDebugOff) {
  testsupport::RecordingServer server;
  server.Enqueue({404, {{"Content-Type", "text/plain"}}, "not found"});
  APIClientCore client(NewConfiguration());
  LogCapture log;
  RoundTripResult result = client.callAPI(MakeRequest(server.BaseUrl() + "/x"));
  // An error status is an answer, not an error.
  ASSERT_THAT(result, IsOk());
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, "404 Not Found");
  EXPECT_TRUE(log.entries().empty());
}

TEST(CallAPI, TransportFailurePassesThroughWithoutAnswerDump) {
  // Borrowing the port of a server that has just shut down gives an address that refuses
  // connections, without a fixed port number that might be in use.
  int port = 0;
  {
    testsupport::RecordingServer closed;
    port = closed.Port();
  }  // nothing listens there any more
  auto cfg = NewConfiguration();
  cfg->Debug = true;
  APIClientCore client(cfg);
  LogCapture log;
  RoundTripResult result = client.callAPI(MakeRequest("http://127.0.0.1:" + std::to_string(port) + "/x"));
  EXPECT_TRUE(result.error);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport));
  EXPECT_FALSE(result.response);
  EXPECT_EQ(log.entries().size(), 1u);  // the request only
}

// Answers in memory and echoes the request path, so a test can tell that its own request came
// through this transport.
class CannedTransport : public HttpTransport {
 public:
  RoundTripResult RoundTrip(HttpRequest request) const override {
    auto response = std::make_shared<HttpResponse>();
    response->status_code = 200;
    response->status = "200 OK";
    response->proto = "HTTP/1.1";
    response->body = "canned " + request.url.path;
    return {response, {}};
  }
};

TEST(CallAPI, SendsThroughTheConfiguredClient) {
  auto cfg = NewConfiguration();
  cfg->HTTPClient = std::make_shared<HttpClient>(std::make_shared<CannedTransport>());
  APIClientCore client(cfg);
  // No server needs to listen on this port: the reply canned /p can only come from the configured
  // transport.
  RoundTripResult result = client.callAPI(MakeRequest("http://127.0.0.1:9/p"));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->body, "canned /p");
}

TEST(APIClientCore, NullConfigurationGetsTheDefaults) {
  APIClientCore client(nullptr);
  EXPECT_EQ(client.GetConfig().UserAgent, kDefaultUserAgent);
}

}  // namespace
}  // namespace zoderavi::internal
