// ZODERAVI_MAX_RETRIES through the real plugin binary: reads and deletes are
// sent again while the service sheds load; creates that reached it are not.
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

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};
const std::vector<std::pair<std::string, std::string>> kText = {{"Content-Type", "text/plain"}};

// Each test calls Start with a value for the variable, queues the answers the service is to give,
// runs an operation and counts the requests that arrived. The count is the evidence: an operation
// that was sent again shows up as an extra request. Members are destroyed in reverse order,
// harness first, then the variable, then the recorder, so the server and the environment outlast
// the plugin that uses them.
class RetryTest : public ::testing::Test {
 protected:
  // Configured against the recorder, unless `configure` is false.
  void Start(const char* retries, bool configure = true) {
    // The old harness goes before the environment changes, so a test may call Start repeatedly, as
    // the loop over bad values does.
    h_.reset();
    retries_.reset();  // before the next one sets the variable
    retries_ = std::make_unique<testsupport::ScopedEnv>("ZODERAVI_MAX_RETRIES", retries);
    std::string error;
    h_ = ProviderHarness::Start(configure ? server_.BaseUrl() + "/api/v1" : "", &error);
    ASSERT_NE(h_, nullptr) << error;
  }

  RecordingServer server_;
  std::unique_ptr<testsupport::ScopedEnv> retries_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_F(RetryTest, ByDefaultAReadOutlastsAServiceThatShedsLoad) {
  Start(nullptr);
  server_.Enqueue(ScriptedResponse{503, kText, "busy"});
  server_.Enqueue(ScriptedResponse{429, kText, "slow down"});
  server_.Enqueue(ScriptedResponse{200, kJson, "[]"});
  const Outcome out = h_->ReadData("zoderavi_labels", h_->Data("zoderavi_labels", {}));
  EXPECT_FALSE(out.HasError()) << out.DiagText();
  // Two refusals and the final answer make three, so the default allows at least two retries and
  // covers both 503 and 429.
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(RetryTest, ADeleteIsSentAgainAndACreateThatReachedTheServiceIsNot) {
  Start("2");
  const tfplugin::Value state =
      h_->Resource("zoderavi_label", {{"id", tfplugin::Value::String("6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c")},
                                      {"key", tfplugin::Value::String("env")},
                                      {"value", tfplugin::Value::String("dev")}});
  server_.Enqueue(ScriptedResponse{502, kText, "bad gateway"});
  server_.Enqueue(ScriptedResponse{204, kText, ""});
  const Outcome destroyed = h_->Destroy("zoderavi_label", state);
  EXPECT_FALSE(destroyed.HasError()) << destroyed.DiagText();
  // The 502 and the 204 make two requests, so one of the two permitted retries was used.
  EXPECT_EQ(server_.RequestCount(), 2u);

  server_.Enqueue(ScriptedResponse{503, kText, "busy"});
  const Outcome created =
      h_->Create("zoderavi_label", h_->Resource("zoderavi_label", {{"key", tfplugin::Value::String("env")},
                                                                   {"value", tfplugin::Value::String("dev")}}));
  ASSERT_EQ(created.diags.size(), 1u) << created.DiagText();
  EXPECT_EQ(created.diags[0].summary, "Create label failed");
  // The count runs on from the delete: 2 + 1 = 3. A create that was sent again would make it 4.
  EXPECT_EQ(server_.RequestCount(), 3u);
}

TEST_F(RetryTest, ZeroTurnsRetriesOff) {
  Start("0");
  server_.Enqueue(ScriptedResponse{503, kText, "busy"});
  const Outcome out = h_->ReadData("zoderavi_labels", h_->Data("zoderavi_labels", {}));
  ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "List labels failed");
  EXPECT_THAT(out.diags[0].detail, HasSubstr("status=503"));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(RetryTest, AValueThatIsNoCountFailsConfigure) {
  for (const char* value : {"many", "-1", "11", "2.5"}) {
    SCOPED_TRACE(value);
    // Started unconfigured, because Start asserts success while the refusal has to come back as an
    // Outcome. "-1" and "11" lie just outside 0 to 10; "many" and "2.5" are not whole numbers.
    Start(value, false);
    const Outcome out = h_->Configure(server_.BaseUrl() + "/api/v1");
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_TRUE(out.diags[0].error);
    EXPECT_EQ(out.diags[0].summary, "Invalid ZODERAVI_MAX_RETRIES");
    EXPECT_EQ(out.diags[0].detail,
              std::string("invalid retry count \"") + value + "\": want a whole number from 0 to 10");
  }
}

}  // namespace
