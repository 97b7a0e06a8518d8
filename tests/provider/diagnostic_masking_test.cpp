// A service (or a proxy before it) that quotes the request's credentials, or
// a private key, in an error answer: the plugin's diagnostics show the status
// and the rest of the text, never the secret, however the answer writes it.
// The real plugin binary, configured with every kind of credential, against a
// loopback service.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::ScriptedResponse;
using testsupport::Str;

constexpr char kToken[] = "tok-7f3a9c2e51";
constexpr char kApiKey[] = "apikey-51bd0e77";
constexpr char kOrgKey[] = "orgkey-a0c4d1e3";
constexpr char kOrgSecret[] = "orgsecret-9e2b7731";
constexpr char kKeyBody[] = "MHcCAQEEIBkg4LVWM9nuwNSk3yByxZpYRTBnVJk5GkqOjpdWl0ZRoAoGCCqGSM49";

ScriptedResponse Answer(int status, const char* type, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", type}};
  r.body = std::move(body);
  return r;
}

class DiagnosticMaskingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start("", &error);
    ASSERT_NE(h_, nullptr) << error;
    const Outcome configured =
        h_->Configure(h_->ProviderConfig({{"addr", Str(server_.BaseUrl() + "/api/v1")},
                                          {"bearer", Str(kToken)},
                                          {"api_key", Str(kApiKey)},
                                          {"org_key", Str(kOrgKey)},
                                          {"org_secret", Str(kOrgSecret)},
                                          {"org_id", Str("0f0e0d0c-0b0a-4909-8807-060504030201")}}));
    ASSERT_FALSE(configured.HasError()) << configured.DiagText();
  }

  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

std::string Escaped(const std::string& s) {  // every character as \uXXXX
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  }
  return out;
}

TEST_F(DiagnosticMaskingTest, EchoedSecretsNeverReachADiagnostic) {
  const std::string dashes = Escaped("-----");
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::vector<std::string> hidden;  // must not appear in the diagnostic
  };
  const std::vector<Case> cases = {
      {"the headers quoted back",
       Answer(401, "text/plain",
              std::string("denied: Authorization: Bearer ") + kToken + "\nX-API-KEY: " + kApiKey +
                  "\nX-ORG-KEY: " + kOrgKey + "\nX-ORG-SECRET: " + kOrgSecret),
       {kToken, kApiKey, kOrgKey, kOrgSecret}},
      {"one JSON escape", Answer(400, "application/json", R"({"error":"bad key apikey\u002d51bd0e77"})"), {kApiKey}},
      {"wholly escaped",
       Answer(400, "application/json", "{\"error\":\"unknown org key " + Escaped(kOrgKey) + "\"}"),
       {kOrgKey, Escaped(kOrgKey)}},
      {"XML character references",
       Answer(403, "application/xml", "<error><secret>&#111;rgsecret&#x2d;9e2b7731</secret></error>"),
       {kOrgSecret, "9e2b7731"}},
      {"a private key with escaped dashes",
       Answer(500, "application/json",
              "{\"dump\":\"" + dashes + "BEGIN EC PRIVATE KEY" + dashes + "\\n" + kKeyBody + "\\n" + dashes +
                  "END EC PRIVATE KEY" + dashes + "\"}"),
       {kKeyBody}},
      {"split across JSON strings",
       Answer(400, "application/json", R"({"error":"bad org secret","parts":["orgsecret-9e2","b7731"]})"),
       {"orgsecret-9e2", "b7731"}},
      // The quote ends at 4096 bytes, within the token as sent.
      {"where the quote is cut",
       Answer(500, "text/plain", std::string(4086, '.') + kToken + std::string(100, '.')),
       {"tok-7f"}},
      {"a URL with credentials",
       Answer(502, "text/html", "<a href=\"https://admin:hunter2@proxy.example/retry?sig=s1gnature\">retry</a>"),
       {"hunter2", "s1gnature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    const Outcome created =
        h_->Create("zoderavi_label", h_->Resource("zoderavi_label", {{"key", Str("env")}, {"value", Str("dev")}}));
    ASSERT_EQ(created.diags.size(), 1u) << created.DiagText();
    const std::string& detail = created.diags[0].detail;
    EXPECT_EQ(created.diags[0].summary, "Create label failed");
    EXPECT_THAT(detail, HasSubstr("status=" + std::to_string(c.answer.status)));
    EXPECT_THAT(detail, HasSubstr("[MASKED]"));
    for (const std::string& secret : c.hidden) EXPECT_THAT(detail, Not(HasSubstr(secret)));
  }
}

}  // namespace
