#include "internal/provider/http_log.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/provider/client.h"
#include "internal/tfplugin/log.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::IsOk;
namespace log = tfplugin::log;

constexpr const char* kToken = "tok-7f3a9c2e";
constexpr const char* kApiKey = "apikey-51bd0e";
constexpr const char* kOrgKey = "orgkey-a0c4d1";
constexpr const char* kOrgSecret = "orgsecret-9e2b77";
constexpr const char* kPem =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjE-PRIVATE-BYTES\n-----END OPENSSH PRIVATE KEY-----\n";

class LogCapture {
 public:
  explicit LogCapture(log::Level level) {
    log::SetLevel(level);
    log::SetSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() {
    log::SetSinkForTesting(nullptr);
    log::SetLevel(log::Level::kOff);
  }
  std::vector<nlohmann::json> Entries() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : lines) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::string All() const {
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
  }
  std::vector<std::string> lines;
};

// Answers every request with a fixed response, and keeps what it was given.
class FixedTransport : public HttpTransport {
 public:
  explicit FixedTransport(RoundTripResult result) : result_(std::move(result)) {}
  RoundTripResult RoundTrip(HttpRequest request) const override {
    ++calls;
    last = std::move(request);
    return result_;
  }
  mutable int calls = 0;
  mutable HttpRequest last;

 private:
  RoundTripResult result_;
};

HttpRequest Request(std::string method, std::string url, std::string body = "") {
  HttpRequest req;
  req.method = std::move(method);
  req.url = Url::Parse(url).first;
  req.has_body = !body.empty();
  req.body = std::move(body);
  req.headers.Set("Authorization", std::string("Bearer ") + kToken);
  req.headers.Set("X-ORG-SECRET", kOrgSecret);
  req.headers.Set("X-Org-ID", "org-1");
  req.headers.Set("Content-Type", "application/json");
  req.ctx = Context::Background().WithValue(ContextLogRequestID, std::any(std::string("rpc-42")));
  return req;
}

RoundTripResult Answer(int code, std::string body) {
  auto resp = std::make_shared<HttpResponse>();
  resp->status_code = code;
  resp->status = std::to_string(code) + " " + std::string(StatusText(code));
  resp->headers.Set("Content-Type", "application/json");
  resp->headers.Set("Set-Cookie", "session=cookie-secret");
  resp->body = std::move(body);
  return {resp, {}};
}

std::vector<std::string> Secrets() { return {kToken, kApiKey, kOrgKey, kOrgSecret}; }

TEST(HttpLogTest, OffPassesTheRequestOnAndWritesNothing) {
  LogCapture capture(log::Level::kOff);
  auto under = std::make_shared<FixedTransport>(Answer(200, "{}"));
  logRoundTripper rt(under, Secrets());
  RoundTripResult r = rt.RoundTrip(Request("POST", "http://h/api/v1/labels", "{\"key\":\"k\"}"));
  EXPECT_EQ(under->calls, 1);
  EXPECT_EQ(under->last.body, "{\"key\":\"k\"}");
  EXPECT_EQ(under->last.headers.Get("Authorization"), std::string("Bearer ") + kToken);
  ASSERT_NE(r.response, nullptr);
  EXPECT_EQ(r.response->status_code, 200);
  EXPECT_TRUE(capture.lines.empty());
}

TEST(HttpLogTest, DebugShowsMethodUrlStatusDurationAndSizesButNoBodies) {
  LogCapture capture(log::Level::kDebug);
  auto under = std::make_shared<FixedTransport>(Answer(201, "{\"id\":\"l1\",\"key\":\"k\"}"));
  logRoundTripper rt(under, Secrets());
  rt.RoundTrip(Request("POST", "http://h/api/v1/labels?x=1", "{\"key\":\"k\"}"));
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2U);
  const auto& sent = entries[0];
  const auto& got = entries[1];
  EXPECT_EQ(sent["@level"], "debug");
  EXPECT_EQ(sent["@module"], "provider.http");
  EXPECT_EQ(sent["@message"], "Sending HTTP request");
  EXPECT_EQ(sent["tf_http_req_method"], "POST");
  // Query values can be credentials: none is shown.
  EXPECT_EQ(sent["tf_http_req_uri"], "http://h/api/v1/labels?x=[MASKED]");
  EXPECT_EQ(sent["tf_http_req_body_size"], 11);
  EXPECT_EQ(sent["tf_req_id"], "rpc-42");
  EXPECT_EQ(got["@message"], "Received HTTP response");
  EXPECT_EQ(got["tf_http_res_status_code"], 201);
  EXPECT_EQ(got["tf_http_res_status_reason"], "201 Created");
  EXPECT_EQ(got["tf_http_res_body_size"], 21);
  EXPECT_TRUE(got["tf_http_duration_ms"].is_number());
  EXPECT_EQ(got["tf_http_trans_id"], sent["tf_http_trans_id"]);
  EXPECT_EQ(got["tf_req_id"], "rpc-42");
  for (const auto& e : entries) {
    EXPECT_FALSE(e.contains("tf_http_req_body"));
    EXPECT_FALSE(e.contains("tf_http_res_body"));
    EXPECT_FALSE(e.contains("tf_http_req_headers"));
  }
}

TEST(HttpLogTest, TraceAddsHeadersAndBodiesWithEverySecretMasked) {
  LogCapture capture(log::Level::kTrace);
  const std::string answer = nlohmann::json{
      {"id", "k1"},
      {"private_key", kPem},
      {"public_key", "ssh-ed25519 AAAA"},
      {"message", std::string("echo ") +
                      kApiKey}}.dump();
  auto under = std::make_shared<FixedTransport>(Answer(200, answer));
  logRoundTripper rt(under, Secrets());
  rt.RoundTrip(Request("PATCH", std::string("http://u:") + kOrgKey + "@h/api/v1/ssh/k1?reveal=true",
                       std::string("{\"name\":\"") + kOrgSecret + "\"}"));
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[1]["@level"], "trace");
  EXPECT_EQ(entries[1]["@message"], "HTTP request headers and body");
  EXPECT_EQ(entries[3]["@message"], "HTTP response headers and body");
  EXPECT_EQ(entries[1]["tf_http_req_body"], "{\"name\":\"[MASKED]\"}");
  const std::string req_headers = entries[1]["tf_http_req_headers"];
  EXPECT_THAT(req_headers, HasSubstr("Authorization: [MASKED]"));
  EXPECT_THAT(req_headers, HasSubstr("X-ORG-SECRET: [MASKED]"));
  EXPECT_THAT(req_headers, HasSubstr("X-Org-ID: org-1"));
  EXPECT_THAT(std::string(entries[3]["tf_http_res_headers"]), HasSubstr("Set-Cookie: [MASKED]"));
  const auto body = nlohmann::json::parse(std::string(entries[3]["tf_http_res_body"]));
  EXPECT_EQ(body["private_key"], "[MASKED]");
  EXPECT_EQ(body["public_key"], "ssh-ed25519 AAAA");
  EXPECT_EQ(body["message"], "echo [MASKED]");

  const std::string all = capture.All();
  for (const char* secret : {kToken, kApiKey, kOrgKey, kOrgSecret, "PRIVATE-BYTES", "cookie-secret"}) {
    SCOPED_TRACE(secret);
    EXPECT_THAT(all, Not(HasSubstr(secret)));
  }
  // The request itself goes out untouched.
  EXPECT_EQ(under->last.body, std::string("{\"name\":\"") + kOrgSecret + "\"}");
}

TEST(HttpLogTest, AFailedExchangeIsLoggedWithItsError) {
  LogCapture capture(log::Level::kDebug);
  auto under = std::make_shared<FixedTransport>(
      RoundTripResult{nullptr, Error::Plain(std::string("dial failed for ") + kToken)});
  logRoundTripper rt(under, Secrets());
  RoundTripResult r = rt.RoundTrip(Request("GET", "http://h/api/v1/servers"));
  EXPECT_TRUE(r.error);
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[1]["@message"], "HTTP request failed");
  EXPECT_EQ(entries[1]["error"], "dial failed for [MASKED]");
  EXPECT_FALSE(entries[1].contains("tf_http_res_status_code"));
}

// The client that Configure makes logs every exchange, as sent, through its real transport.
TEST(HttpLogTest, TheProvidersClientLogsWhatGoesOnTheWire) {
  testsupport::RecordingServer server;
  server.Enqueue({200, {{"Content-Type", "application/json"}}, "[{\"id\":\"s1\",\"hostname\":\"web\"}]"});
  providerModel model;
  model.Addr = tfplugin::String::Known(server.BaseUrl() + "/api/v1");
  model.Bearer = tfplugin::String::Known(kToken);
  model.APIKey = tfplugin::String::Known(kApiKey);
  model.OrgKey = tfplugin::String::Known(kOrgKey);
  model.OrgSecret = tfplugin::String::Known(kOrgSecret);
  model.OrgID = tfplugin::String::Known("5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c");
  auto [client, diags] = NewClient(model);

  LogCapture capture(log::Level::kTrace);
  auto r = client->SDK->ServersAPI.ListServers(Context::Background()).Role("web").Execute();
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(server.Last().Header("X-ORG-SECRET"), kOrgSecret);

  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[0]["tf_http_req_method"], "GET");
  EXPECT_EQ(entries[0]["tf_http_req_uri"], server.BaseUrl() + "/api/v1/servers?role=[MASKED]");
  EXPECT_EQ(entries[2]["tf_http_res_status_code"], 200);
  EXPECT_THAT(std::string(entries[1]["tf_http_req_headers"]), HasSubstr("X-API-KEY: [MASKED]"));
  EXPECT_THAT(std::string(entries[3]["tf_http_res_body"]), HasSubstr("\"hostname\":\"web\""));
  const std::string all = capture.All();
  for (const char* secret : {kToken, kApiKey, kOrgKey, kOrgSecret}) {
    SCOPED_TRACE(secret);
    EXPECT_THAT(all, Not(HasSubstr(secret)));
  }
}

// A redirect that names a password and a signature shows neither in the log.
TEST(HttpLogTest, SecretsInARedirectsLocationAreMasked) {
  testsupport::RecordingServer server;
  const std::string target = server.BaseUrl() + "/api/v1/servers";
  const std::string location = "http://admin:hunter2@" + target.substr(7) + "?sig=s1gnature";
  server.Enqueue({302, {{"Location", location}}, ""});
  server.Enqueue({200, {{"Content-Type", "application/json"}}, "[]"});
  providerModel model;
  model.Addr = tfplugin::String::Known(server.BaseUrl() + "/api/v1");
  model.Bearer = tfplugin::String::Known(kToken);
  auto [client, diags] = NewClient(model);

  LogCapture capture(log::Level::kTrace);
  auto r = client->SDK->ServersAPI.ListServers(Context::Background()).Execute();
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(server.Requests().size(), 2U);
  const std::string all = capture.All();
  EXPECT_THAT(all, HasSubstr("Location: http://[MASKED]@127.0.0.1"));
  for (const char* secret : {"hunter2", "admin", "s1gnature", kToken}) {
    SCOPED_TRACE(secret);
    EXPECT_THAT(all, Not(HasSubstr(secret)));
  }
}

}  // namespace
}  // namespace zoderavi::provider
