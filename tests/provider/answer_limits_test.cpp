// ZODERAVI_STALL_TIMEOUT and ZODERAVI_RESPONSE_BODY_LIMIT through the real
// plugin binary: a silent service, or an answer longer than the limit, ends
// the call with a diagnostic naming the operation and the limit.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/scoped_env.h"

namespace {

using ::testing::HasSubstr;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

// The limit for the plugin started within one test.
class ScopedStallTimeout : public testsupport::ScopedEnv {
 public:
  // Declare it before ProviderHarness::Start, as the tests here do, so that the variable is
  // already set when the plugin process starts.
  explicit ScopedStallTimeout(const char* value) : ScopedEnv("ZODERAVI_STALL_TIMEOUT", value) {}
};

// The service takes the request and then stays silent. The read must come back as one diagnostic
// rather than hang, and its text must name the operation, the URL and the limit in the form it was
// given, 300ms.
TEST(StallLimitTest, ASilentServiceFailsTheReadNamingOperationAndLimit) {
  ScopedStallTimeout limit("300ms");
  RecordingServer server;
  std::string error;
  auto harness = ProviderHarness::Start(server.BaseUrl() + "/api/v1", &error);
  ASSERT_NE(harness, nullptr) << error;
  server.Enqueue(ScriptedResponse{200, {}, "[]", true});
  Outcome out = harness->ReadData("zoderavi_servers", harness->Data("zoderavi_servers", {}));
  ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "List servers failed");
  // No status appears in this text because nothing of an answer had arrived when the limit ran
  // out. The next test covers the case where a status is already known.
  EXPECT_EQ(out.diags[0].detail, "ServersAPIService.ListServers: Get \"" + server.BaseUrl() +
                                     "/api/v1/servers\": the service sent nothing for 300ms (stall limit)");
  server.Stop();
}

TEST(StallLimitTest, AnAnswerThatStopsHalfwaySaysSoInTheDetail) {
  ScopedStallTimeout limit("300ms");
  RecordingServer server;
  std::string error;
  auto harness = ProviderHarness::Start(server.BaseUrl() + "/api/v1", &error);
  ASSERT_NE(harness, nullptr) << error;
  // Four bytes of the body go out before the stall. They are the opening bracket, the brace, the
  // quote and the letter i, which is exactly the fragment the expected detail shows after "body=".
  server.Enqueue(ScriptedResponse{200, {{"Content-Type", "application/json"}}, R"([{"id":"a"}])", false},
                 testsupport::BodyDelivery{4, true, std::chrono::milliseconds(0)});
  Outcome out = harness->ReadData("zoderavi_servers", harness->Data("zoderavi_servers", {}));
  ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "List servers failed");
  // Once a status and part of a body are in, the detail starts with them and puts the stall after
  // "the answer broke off". A cut-off 200 must not pass for a complete list.
  EXPECT_EQ(out.diags[0].detail,
            "status=200: 200 OK (body=[{\"i); the answer broke off: ServersAPIService.ListServers: Get \"" +
                server.BaseUrl() + "/api/v1/servers\": the service sent nothing for 300ms (stall limit)");
  server.Stop();
}

// A bad limit does not keep the plugin from starting. It surfaces as an error of Configure, so the
// test starts the harness with an empty address and calls Configure itself to read the
// diagnostics.
TEST(StallLimitTest, AValueThatIsNoDurationFailsConfigure) {
  ScopedStallTimeout limit("soon");
  std::string error;
  auto harness = ProviderHarness::Start("", &error);
  ASSERT_NE(harness, nullptr) << error;
  Outcome out = harness->Configure("http://127.0.0.1:1/api/v1");
  ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
  EXPECT_TRUE(out.diags[0].error);
  EXPECT_EQ(out.diags[0].summary, "Invalid ZODERAVI_STALL_TIMEOUT");
  EXPECT_THAT(out.diags[0].detail, HasSubstr("invalid stall limit \"soon\""));
}

// Builds a one-server JSON list of exactly the given length. The text around the id takes 8 bytes
// in front and 3 behind, hence the 11: Answer(1025) holds 1014 letters. The argument must be at
// least 11, because the subtraction is unsigned and would wrap to a huge length.
std::string Answer(std::size_t bytes) { return "[{\"id\":\"" + std::string(bytes - 11, 'x') + "\"}]"; }

TEST(BodyLimitTest, AnAnswerOverTheLimitFailsNamingOperationAndLimitAndStoresNothing) {
  testsupport::ScopedEnv limit("ZODERAVI_RESPONSE_BODY_LIMIT", "1KiB");
  RecordingServer server;
  std::string error;
  auto harness = ProviderHarness::Start(server.BaseUrl() + "/api/v1", &error);
  ASSERT_NE(harness, nullptr) << error;
  // 1 KiB is 1024 bytes, so this body is over the limit by a single byte.
  server.Enqueue(testsupport::JsonAnswer(200, Answer(1025)));
  Outcome list = harness->ReadData("zoderavi_servers", harness->Data("zoderavi_servers", {}));
  ASSERT_EQ(list.diags.size(), 1U) << list.DiagText();
  EXPECT_EQ(list.diags[0].summary, "List servers failed");
  EXPECT_EQ(list.diags[0].detail, "ServersAPIService.ListServers: Get \"" + server.BaseUrl() +
                                      "/api/v1/servers\": the answer's body is longer than the limit of 1 KiB");

  // A refresh keeps the state it had; at the limit the answer is read.
  const tfplugin::Value prior = harness->Resource(
      "zoderavi_label",
      {{"id", testsupport::Str("l1")}, {"key", testsupport::Str("k")}, {"value", testsupport::Str("v")}});
  // The value alone fills the 1024 bytes, and the JSON around it adds 32 more, so this answer is
  // too long as well.
  server.Enqueue(testsupport::JsonAnswer(200, R"({"id":"l1","key":"k","value":")" + std::string(1024, 'v') + "\"}"));
  Outcome read = harness->Read("zoderavi_label", prior);
  ASSERT_EQ(read.diags.size(), 1U) << read.DiagText();
  EXPECT_EQ(read.diags[0].summary, "Read label failed");
  EXPECT_THAT(read.diags[0].detail, HasSubstr("LabelsAPIService.GetLabel: Get"));
  // A failed refresh must hand back the prior object unchanged. An empty or partial value here
  // would make the host lose track of the label.
  EXPECT_EQ(read.value, prior);
  // Exactly 1024 bytes is still accepted: the limit is the largest size allowed, not the first one
  // refused.
  server.Enqueue(testsupport::JsonAnswer(200, Answer(1024)));
  Outcome fits = harness->ReadData("zoderavi_servers", harness->Data("zoderavi_servers", {}));
  EXPECT_FALSE(fits.HasError()) << fits.DiagText();
}

// As with the stall limit, the text is judged when configuring, and the error's summary names the
// variable so the user knows which setting to correct.
TEST(BodyLimitTest, AValueThatIsNoSizeFailsConfigure) {
  testsupport::ScopedEnv limit("ZODERAVI_RESPONSE_BODY_LIMIT", "lots");
  std::string error;
  auto harness = ProviderHarness::Start("", &error);
  ASSERT_NE(harness, nullptr) << error;
  Outcome out = harness->Configure("http://127.0.0.1:1/api/v1");
  ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "Invalid ZODERAVI_RESPONSE_BODY_LIMIT");
  EXPECT_THAT(out.diags[0].detail, HasSubstr("invalid size \"lots\""));
}

}  // namespace
