#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/provider/client.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {
namespace {

using testsupport::IsOk;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::StatusIs;

HttpRequest GetRequest(const RecordingServer& server, Headers headers = {}) {
  HttpRequest req;
  req.method = "GET";
  auto [url, err] = Url::Parse(server.BaseUrl() + "/api/v1/servers");
  EXPECT_THAT(err, IsOk());
  req.url = url;
  req.headers = std::move(headers);
  req.ctx = Context::Background();
  return req;
}

struct Creds {
  std::string bearer, apiKey, orgKey, orgSecret, orgID;
};

RecordedRequest SendThrough(const Creds& c, Headers existing = {}) {
  RecordingServer server;
  headerRoundTripper rt(DefaultTransport(), c.bearer, c.apiKey, c.orgKey, c.orgSecret, c.orgID);
  RoundTripResult res = rt.RoundTrip(GetRequest(server, std::move(existing)));
  EXPECT_THAT(res, IsOk());
  EXPECT_NE(res.response, nullptr);
  EXPECT_EQ(server.RequestCount(), 1U);
  return server.Last();
}

const std::vector<std::string> kCredentialHeaders = {"Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET",
                                                     "X-Org-ID"};

TEST(HeaderRoundTripperTest, SetsEveryNonEmptyCredentialOnce) {
  RecordedRequest got = SendThrough({"tok", "key", "okey", "osecret", "org-1"});
  EXPECT_EQ(got.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(got.Header("X-API-KEY"), "key");
  EXPECT_EQ(got.Header("X-ORG-KEY"), "okey");
  EXPECT_EQ(got.Header("X-ORG-SECRET"), "osecret");
  EXPECT_EQ(got.Header("X-Org-ID"), "org-1");
  for (const auto& h : kCredentialHeaders) {
    SCOPED_TRACE(h);
    EXPECT_EQ(got.HeaderCount(h), 1U);
  }
}

TEST(HeaderRoundTripperTest, SendsOnlyTheHeadersWhoseValuesAreSet) {
  struct Case {
    const char* name;
    Creds creds;
    std::vector<std::string> present;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"bearer only", {"tok", "", "", "", ""}, {"Authorization"}},
      {"org key and secret", {"", "", "okey", "osecret", ""}, {"X-ORG-KEY", "X-ORG-SECRET"}},
      {"api key and org", {"", "key", "", "", "org-1"}, {"X-API-KEY", "X-Org-ID"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedRequest got = SendThrough(c.creds);
    for (const auto& h : kCredentialHeaders) {
      bool want = std::find(c.present.begin(), c.present.end(), h) != c.present.end();
      EXPECT_EQ(got.HasHeader(h), want) << h;
    }
  }
}

TEST(HeaderRoundTripperTest, ReplacesAValueAlreadyOnTheRequest) {
  Headers existing;
  existing.Add("authorization", "Basic old");
  existing.Add("x-org-id", "other-org");
  existing.Add("X-Trace", "t1");
  RecordedRequest got = SendThrough({"tok", "", "", "", "org-1"}, existing);
  EXPECT_EQ(got.HeaderCount("Authorization"), 1U);
  EXPECT_EQ(got.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(got.HeaderCount("X-Org-ID"), 1U);
  EXPECT_EQ(got.Header("X-Org-ID"), "org-1");
  EXPECT_EQ(got.Header("X-Trace"), "t1");
}

TEST(HeaderRoundTripperTest, LeavesAnExistingAuthorizationWhenNoBearerIsSet) {
  Headers existing;
  existing.Add("Authorization", "Basic old");
  RecordedRequest got = SendThrough({"", "key", "", "", ""}, existing);
  EXPECT_EQ(got.HeaderCount("Authorization"), 1U);
  EXPECT_EQ(got.Header("Authorization"), "Basic old");
  EXPECT_EQ(got.Header("X-API-KEY"), "key");
}

// Stands in for the wire to show what the wrapped transport gives back.
class FailingTransport : public HttpTransport {
 public:
  RoundTripResult RoundTrip(HttpRequest) const override { return {nullptr, Error::Transport("dial tcp: refused")}; }
};

TEST(HeaderRoundTripperTest, PassesTheWrappedTransportsErrorThroughUnchanged) {
  headerRoundTripper rt(std::make_shared<FailingTransport>(), "tok", "", "", "", "");
  HttpRequest req;
  req.method = "GET";
  req.url = Url::Parse("http://127.0.0.1:1/api/v1/servers").first;
  req.ctx = Context::Background();
  RoundTripResult res = rt.RoundTrip(req);
  EXPECT_EQ(res.response, nullptr);
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kTransport, "dial tcp: refused"));
}

TEST(NewClientTest, DropsTrailingSlashesOfTheAddress) {
  for (const char* suffix : {"/api/v1", "/api/v1/", "/api/v1///"}) {
    SCOPED_TRACE(suffix);
    RecordingServer server;
    server.Enqueue({200, {{"Content-Type", "application/json"}}, "[]"});
    providerModel model;
    model.Addr = tfplugin::String::Known(server.BaseUrl() + suffix);
    auto [client, diags] = NewClient(model);
    ASSERT_FALSE(diags.HasError());
    auto r = client->SDK->ServersAPI.ListServers(Context::Background()).Execute();
    EXPECT_THAT(r, IsOk());
    EXPECT_EQ(server.Last().target, "/api/v1/servers");
  }
}

}  // namespace
}  // namespace zoderavi::provider
