// The plugin offers get_provider_schema_optional, so a host may skip
// GetProviderSchema on a later start and use its cached copy: every call must
// work on a fresh process that was never asked for its schema. Each case
// below starts its own process and makes exactly one kind of call on it
// (after ConfigureProvider where the host would configure first).

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using tfplugin::Value;

constexpr char kId[] = "6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
const std::string kLabel = std::string(R"({"id":")") + kId +
                           R"(","organization_id":"0f0e0d0c-0b0a-4909-8807-060504030201",)"
                           R"("key":"env","value":"prod","created_at":"c1","updated_at":"u1"})";
const std::string kRevealed = R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy",)"
                              R"("public_key":"ssh-ed25519 AAAA deploy","fingerprint":"SHA256:abc",)"
                              R"("private_key":"-----BEGIN PRIVATE KEY-----\nMC4C\n-----END PRIVATE KEY-----\n",)"
                              R"("created_at":"c1","updated_at":"u1"})";

class FreshProcessTest : public ::testing::Test {
 protected:
  // The types, learned once from a process that was asked for its schema.
  static void SetUpTestSuite() {
    std::string error;
    known_ = ProviderHarness::Start("", &error).release();
    ASSERT_NE(known_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete known_;
    known_ = nullptr;
  }

  // A process never asked for its schema; configured unless `configure` is false.
  std::unique_ptr<ProviderHarness> Fresh(bool configure = true) {
    std::string error;
    auto h = ProviderHarness::StartLike(*known_, configure ? server_.BaseUrl() + "/api/v1" : "", &error);
    EXPECT_NE(h, nullptr) << error;
    return h;
  }

  Value Label(const std::string& key, const std::string& value) const {
    return known_->Resource("zoderavi_label", {{"key", Str(key)}, {"value", Str(value)}});
  }
  Value StoredLabel() const {
    return known_->Resource("zoderavi_label", {{"id", Str(kId)},
                                               {"organization_id", Str("0f0e0d0c-0b0a-4909-8807-060504030201")},
                                               {"key", Str("env")},
                                               {"value", Str("prod")},
                                               {"created_at", Str("c1")},
                                               {"updated_at", Str("u1")},
                                               {"raw", Str("{}")}});
  }

  static ProviderHarness* known_;
  testsupport::RecordingServer server_;
};
ProviderHarness* FreshProcessTest::known_ = nullptr;

TEST_F(FreshProcessTest, GetMetadataListsTheTypesAndTheCapabilities) {
  auto h = Fresh(false);
  ASSERT_NE(h, nullptr);
  tfplugin6::ProviderMetadata::Request req;
  tfplugin6::ProviderMetadata::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h->driver().provider().GetMetadata(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0);
  EXPECT_TRUE(resp.server_capabilities().get_provider_schema_optional());
  EXPECT_TRUE(resp.server_capabilities().plan_destroy());
  EXPECT_EQ(resp.resources_size(), 5);
  EXPECT_EQ(resp.data_sources_size(), 5);
}

TEST_F(FreshProcessTest, ValidateProviderConfig) {
  auto h = Fresh(false);
  ASSERT_NE(h, nullptr);
  Outcome out = h->ValidateProvider(known_->ProviderConfig({{"addr", Str("https://api.example.test/api/v1")}}));
  EXPECT_FALSE(out.HasError()) << out.DiagText() << out.failure;
}

TEST_F(FreshProcessTest, ConfigureProvider) {
  auto h = Fresh(false);
  ASSERT_NE(h, nullptr);
  Outcome out = h->Configure(server_.BaseUrl() + "/api/v1");
  EXPECT_FALSE(out.HasError()) << out.DiagText();
}

TEST_F(FreshProcessTest, ValidateResourceAndDataSourceConfig) {
  auto h = Fresh(false);
  ASSERT_NE(h, nullptr);
  Outcome resource = h->ValidateResource("zoderavi_label", Label("env", "prod"));
  EXPECT_FALSE(resource.HasError()) << resource.DiagText();
  Outcome data = h->ValidateData("zoderavi_labels", known_->Data("zoderavi_labels", {}));
  EXPECT_FALSE(data.HasError()) << data.DiagText();
}

TEST_F(FreshProcessTest, UpgradeResourceState) {
  auto h = Fresh(false);
  ASSERT_NE(h, nullptr);
  tfplugin6::UpgradeResourceState::Request req;
  req.set_type_name("zoderavi_label");
  req.set_version(0);
  req.mutable_raw_state()->set_json(std::string(R"({"id":")") + kId + R"(","key":"env","value":"prod"})");
  tfplugin6::UpgradeResourceState::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h->driver().provider().UpgradeResourceState(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0);
  auto [state, err] = testsupport::FromDynamic(resp.upgraded_state(), known_->ResourceType("zoderavi_label"));
  ASSERT_EQ(err, "");
  EXPECT_EQ(state.GetAttr("id"), Str(kId));
  EXPECT_EQ(state.GetAttr("key"), Str("env"));
}

TEST_F(FreshProcessTest, PlanResourceChangeForACreateAndADestroy) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  const Value none = Value::Null(known_->ResourceType("zoderavi_label"));
  Outcome create = h->Plan("zoderavi_label", none, Label("env", "prod"), Label("env", "prod"));
  ASSERT_FALSE(create.HasError()) << create.DiagText() << create.failure;
  EXPECT_TRUE(create.value.GetAttr("id").IsUnknown());
  Outcome destroy = h->Plan("zoderavi_label", StoredLabel(), none, none);
  ASSERT_FALSE(destroy.HasError()) << destroy.DiagText() << destroy.failure;
  EXPECT_TRUE(destroy.value.IsNull());
  EXPECT_THAT(destroy.requires_replace, IsEmpty());
  EXPECT_THAT(server_.Requests(), IsEmpty());  // planning asks the service nothing
}

TEST_F(FreshProcessTest, ApplyResourceChange) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  server_.Enqueue(JsonAnswer(201, kLabel));
  const Value none = Value::Null(known_->ResourceType("zoderavi_label"));
  Value planned = Label("env", "prod");
  for (const char* computed : {"id", "organization_id", "created_at", "updated_at", "raw"}) {
    planned = planned.WithAttr(computed, Value::Unknown(tfplugin::Type::String()));
  }
  Outcome out = h->Apply("zoderavi_label", none, planned, Label("env", "prod"));
  ASSERT_FALSE(out.HasError()) << out.DiagText() << out.failure;
  EXPECT_EQ(out.value.GetAttr("id"), Str(kId));
  EXPECT_EQ(server_.Last().method, "POST");
}

TEST_F(FreshProcessTest, ReadResource) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  server_.Enqueue(JsonAnswer(200, kLabel));
  Outcome out = h->Read("zoderavi_label", StoredLabel());
  ASSERT_FALSE(out.HasError()) << out.DiagText() << out.failure;
  EXPECT_EQ(out.value.GetAttr("value"), Str("prod"));
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/labels/") + kId);
}

TEST_F(FreshProcessTest, ImportResourceState) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  Outcome out = h->Import("zoderavi_label", kId);
  ASSERT_FALSE(out.HasError()) << out.DiagText() << out.failure;
  EXPECT_EQ(out.value.GetAttr("id"), Str(kId));
}

TEST_F(FreshProcessTest, ReadDataSource) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  server_.Enqueue(JsonAnswer(200, "[" + kLabel + "]"));
  Outcome out = h->ReadData("zoderavi_labels", known_->Data("zoderavi_labels", {}));
  ASSERT_FALSE(out.HasError()) << out.DiagText() << out.failure;
  ASSERT_TRUE(out.value.GetAttr("items").IsKnown());
  EXPECT_EQ(out.value.GetAttr("items").AsList().size(), 1u);
}

TEST_F(FreshProcessTest, EphemeralResourceCalls) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  const Value config =
      known_->Ephemeral("zoderavi_ssh_key_private", {{"id", Str("5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a")}});
  Outcome valid = h->ValidateEphemeral("zoderavi_ssh_key_private", config);
  EXPECT_FALSE(valid.HasError()) << valid.DiagText();
  server_.Enqueue(JsonAnswer(200, kRevealed));
  testsupport::EphemeralOutcome opened = h->OpenEphemeral("zoderavi_ssh_key_private", config);
  ASSERT_FALSE(opened.HasError()) << opened.DiagText() << opened.failure;
  EXPECT_TRUE(opened.has_result);
  EXPECT_EQ(opened.value.GetAttr("name"), Str("deploy"));
  Outcome closed = h->CloseEphemeral("zoderavi_ssh_key_private", opened.private_data);
  EXPECT_FALSE(closed.HasError()) << closed.DiagText() << closed.failure;
}

TEST_F(FreshProcessTest, StopProvider) {
  auto h = Fresh();
  ASSERT_NE(h, nullptr);
  tfplugin6::StopProvider::Request req;
  tfplugin6::StopProvider::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h->driver().provider().StopProvider(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.error(), "");
}

}  // namespace
