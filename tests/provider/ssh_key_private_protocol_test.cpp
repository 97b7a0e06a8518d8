// zoderavi_ssh_key_private through the plugin protocol: the real binary,
// started as the host starts it, against a loopback service.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using testing::Contains;
using testsupport::EphemeralOutcome;
using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Type;
using tfplugin::Value;

constexpr char kType[] = "zoderavi_ssh_key_private";
constexpr char kId[] = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
// Stands for a key; only its bytes matter here.
constexpr char kPem[] =
    "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIHq0protocoltestkey\n-----END PRIVATE KEY-----\n";
const std::string kRevealed =
    std::string(R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy","public_key":"ssh-ed25519 AAAA",)") +
    R"("fingerprint":"SHA256:abc","private_key":"-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIHq0protocoltestkey)" +
    R"(\n-----END PRIVATE KEY-----\n"})";

class SshKeyPrivateProtocolTest : public ::testing::Test {
 protected:
  void Start(bool configured) {
    std::string error;
    h_ = ProviderHarness::Start(configured ? server_.BaseUrl() + "/api/v1" : "", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  Value Config(Value id) { return h_->Ephemeral(kType, {{"id", std::move(id)}}); }

  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_F(SshKeyPrivateProtocolTest, MetadataAndSchemaOfferTheType) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  tfplugin6::ProviderMetadata::Request meta_req;
  tfplugin6::ProviderMetadata::Response meta;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h_->driver().provider().GetMetadata(ctx.get(), meta_req, &meta), IsOk());
  ASSERT_EQ(meta.ephemeral_resources_size(), 1);
  EXPECT_EQ(meta.ephemeral_resources(0).type_name(), kType);
  std::vector<std::string> resources;
  for (const auto& r : meta.resources()) resources.push_back(r.type_name());
  EXPECT_THAT(resources, testing::Not(Contains(kType)));
  EXPECT_EQ(meta.diagnostics_size(), 0);

  tfplugin6::GetProviderSchema::Request schema_req;
  tfplugin6::GetProviderSchema::Response schema;
  auto ctx2 = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h_->driver().provider().GetProviderSchema(ctx2.get(), schema_req, &schema), IsOk());
  EXPECT_EQ(schema.resource_schemas().count(kType), 0u);
  ASSERT_EQ(schema.ephemeral_resource_schemas().count(kType), 1u);
  const auto& block = schema.ephemeral_resource_schemas().at(kType).block();
  EXPECT_FALSE(block.description().empty());
  struct Want {
    const char* name;
    bool required, computed, sensitive;
  };
  const std::vector<Want> wants = {{"fingerprint", false, true, false},
                                   {"id", true, false, false},
                                   {"name", false, true, false},
                                   {"private_key_pem", false, true, true},
                                   {"public_key", false, true, false}};
  ASSERT_EQ(block.attributes_size(), static_cast<int>(wants.size()));
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    auto it = std::find_if(block.attributes().begin(), block.attributes().end(),
                           [&](const tfplugin6::Schema::Attribute& a) { return a.name() == w.name; });
    ASSERT_NE(it, block.attributes().end());
    EXPECT_EQ(it->type(), "\"string\"");
    EXPECT_EQ(it->required(), w.required);
    EXPECT_EQ(it->computed(), w.computed);
    EXPECT_FALSE(it->optional());
    EXPECT_EQ(it->sensitive(), w.sensitive);
  }
}

TEST_F(SshKeyPrivateProtocolTest, ValidationRefusesWhatTheServiceWould) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  Outcome ok = h_->ValidateEphemeral(kType, Config(Str(kId)));
  EXPECT_FALSE(ok.HasError()) << ok.DiagText();
  EXPECT_TRUE(ok.diags.empty());

  Outcome bad = h_->ValidateEphemeral(kType, Config(Str("abc")));
  ASSERT_EQ(bad.diags.size(), 1u) << bad.DiagText();
  EXPECT_EQ(bad.diags[0].summary, "Invalid Attribute Value Match");
  EXPECT_EQ(bad.diags[0].detail, "Attribute id must be a valid UUID, got: abc");
  EXPECT_EQ(bad.diags[0].attribute, "id");

  Outcome read_only =
      h_->ValidateEphemeral(kType, h_->Ephemeral(kType, {{"id", Str(kId)}, {"private_key_pem", Str("x")}}));
  ASSERT_EQ(read_only.diags.size(), 1u) << read_only.DiagText();
  EXPECT_EQ(read_only.diags[0].summary, "Invalid Configuration for Read-Only Attribute");
  EXPECT_EQ(read_only.diags[0].attribute, "private_key_pem");

  Outcome unknown_type = h_->ValidateEphemeral("zoderavi_ssh_key", Config(Str(kId)));
  ASSERT_EQ(unknown_type.diags.size(), 1u);
  EXPECT_EQ(unknown_type.diags[0].summary, "Ephemeral Resource Type Not Found");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SshKeyPrivateProtocolTest, OpenWithoutConfigurationIsGuarded) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  EphemeralOutcome open = h_->OpenEphemeral(kType, Config(Str(kId)));
  ASSERT_EQ(open.diags.size(), 1u) << open.DiagText();
  EXPECT_EQ(open.diags[0].summary, "Client not configured");
  EXPECT_EQ(open.diags[0].detail, "Provider configuration missing");
  EXPECT_FALSE(open.has_result);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SshKeyPrivateProtocolTest, OpenRevealsTheKeyForThisRunOnly) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  server_.Enqueue(JsonAnswer(200, kRevealed));
  EphemeralOutcome open = h_->OpenEphemeral(kType, Config(Str(kId)));
  ASSERT_FALSE(open.HasError()) << open.DiagText();
  EXPECT_TRUE(open.diags.empty());
  ASSERT_TRUE(open.has_result);
  EXPECT_EQ(open.value, h_->Ephemeral(kType, {{"id", Str(kId)},
                                              {"name", Str("deploy")},
                                              {"public_key", Str("ssh-ed25519 AAAA")},
                                              {"fingerprint", Str("SHA256:abc")},
                                              {"private_key_pem", Str(kPem)}}));
  // Nothing to renew and nothing kept for later calls.
  EXPECT_FALSE(open.has_renew_at);
  EXPECT_FALSE(open.private_data.has_value());

  ASSERT_EQ(server_.RequestCount(), 1u);
  const auto request = server_.Last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, std::string("/api/v1/ssh/") + kId + "?reveal=true");
  EXPECT_EQ(request.Header("X-Org-ID"), "0f0e0d0c-0b0a-4909-8807-060504030201");
  EXPECT_TRUE(request.HasHeader("Authorization"));

  EphemeralOutcome renewed = h_->RenewEphemeral(kType, std::nullopt);
  EXPECT_FALSE(renewed.HasError()) << renewed.DiagText();
  EXPECT_TRUE(renewed.diags.empty());
  EXPECT_FALSE(renewed.has_renew_at);
  Outcome closed = h_->CloseEphemeral(kType, std::nullopt);
  EXPECT_FALSE(closed.HasError()) << closed.DiagText();
  EXPECT_TRUE(closed.diags.empty());
  EXPECT_EQ(server_.RequestCount(), 1u);  // neither asks the service

  // The key leaves the process only in the answer.
  EXPECT_EQ(h_->driver().process().Stderr().find("protocoltestkey"), std::string::npos);
}

TEST_F(SshKeyPrivateProtocolTest, FailuresAreErrorsWithoutAResult) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  struct Case {
    const char* name;
    testsupport::ScriptedResponse answer;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"gone", TextAnswer(404, "not found"), "status=404: 404 Not Found (body=not found)"},
      {"refused", TextAnswer(403, "forbidden"),
       testsupport::WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint())},
      {"without a private key", JsonAnswer(200, R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy"})"),
       std::string("the service's answer for ssh key ") + kId + " carries no private key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    EphemeralOutcome open = h_->OpenEphemeral(kType, Config(Str(kId)));
    ASSERT_EQ(open.diags.size(), 1u) << open.DiagText();
    EXPECT_TRUE(open.diags[0].error);
    EXPECT_EQ(open.diags[0].summary, "Read ssh key failed");
    EXPECT_EQ(open.diags[0].detail, c.detail);
    EXPECT_FALSE(open.has_result);
  }
}

TEST_F(SshKeyPrivateProtocolTest, AnIdKnownOnlyAtApplyIsNotOpenedYet) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  EphemeralOutcome open = h_->OpenEphemeral(kType, Config(Value::Unknown(Type::String())));
  ASSERT_FALSE(open.HasError()) << open.DiagText();
  ASSERT_TRUE(open.has_result);
  const Value unknown = Value::Unknown(Type::String());
  EXPECT_EQ(open.value, h_->Ephemeral(kType, {{"id", unknown},
                                              {"name", unknown},
                                              {"public_key", unknown},
                                              {"fingerprint", unknown},
                                              {"private_key_pem", unknown}}));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
