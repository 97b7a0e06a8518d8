// zoderavi_ssh_key_private in process: the object type against a loopback
// service, without the protocol in between.
#include "internal/provider/ephemeral_ssh_key_private.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/client.h"
#include "internal/provider/config.h"
#include "internal/tfplugin/planning.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"

namespace zoderavi::provider {
namespace {

using testsupport::JsonAnswer;
using testsupport::TextAnswer;
using tfplugin::Value;

constexpr char kId[] = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
constexpr char kPem[] = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIKa1\n-----END PRIVATE KEY-----\n";
const std::string kRevealed = std::string(R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy",)") +
                              R"("public_key":"ssh-ed25519 AAAA deploy","fingerprint":"SHA256:abc",)" +
                              R"("private_key":"-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIKa1\n)" +
                              R"(-----END PRIVATE KEY-----\n","created_at":"c1","updated_at":"u1"})";

class SshKeyPrivateEphemeralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tfplugin::SchemaResponse schema;
    type_.Schema(tfplugin::CallContext(), schema);
    ASSERT_FALSE(schema.diagnostics.HasError());
    schema_ = std::make_shared<const tfplugin::Schema>(schema.schema);
  }

  void ConfigureAgainst(const std::string& addr) {
    providerModel model;
    model.Addr = tfplugin::String::Known(addr);
    model.Bearer = tfplugin::String::Known("test-token");
    auto [client, diags] = NewClient(model);
    ASSERT_FALSE(diags.HasError());
    tfplugin::ConfigureResponse resp;
    type_.Configure(tfplugin::CallContext(), tfplugin::ConfigureRequest{std::any(client)}, resp);
    EXPECT_TRUE(resp.diagnostics.empty());
  }

  Value Config(Value id) const { return Value::Object(schema_->type(), {{"id", std::move(id)}}); }

  tfplugin::OpenResponse Open(const Value& config) {
    tfplugin::OpenResponse resp{tfplugin::TfObject(schema_, config), std::nullopt, std::nullopt, {}};
    type_.Open(tfplugin::CallContext(), tfplugin::OpenRequest{tfplugin::TfObject(schema_, config)}, resp);
    return resp;
  }

  SshKeyPrivateEphemeralResource type_;
  std::shared_ptr<const tfplugin::Schema> schema_;
  testsupport::RecordingServer server_;
};

TEST_F(SshKeyPrivateEphemeralTest, NamesItselfAfterTheProvider) {
  tfplugin::MetadataResponse resp;
  type_.Metadata(tfplugin::MetadataRequest{"zoderavi"}, resp);
  EXPECT_EQ(resp.type_name, "zoderavi_ssh_key_private");
}

TEST_F(SshKeyPrivateEphemeralTest, SchemaHasARequiredIdAndASensitivePrivateKey) {
  struct Want {
    const char* name;
    bool required, computed, sensitive;
  };
  const std::vector<Want> wants = {{"id", true, false, false},
                                   {"name", false, true, false},
                                   {"public_key", false, true, false},
                                   {"fingerprint", false, true, false},
                                   {"private_key_pem", false, true, true}};
  ASSERT_EQ(schema_->attributes.size(), wants.size());
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const tfplugin::Attribute* a = schema_->Find(w.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, tfplugin::Attribute::Kind::kString);
    EXPECT_EQ(a->required, w.required);
    EXPECT_EQ(a->computed, w.computed);
    EXPECT_FALSE(a->optional);
    EXPECT_EQ(a->sensitive, w.sensitive);
    EXPECT_FALSE(a->description.empty());
  }
}

TEST_F(SshKeyPrivateEphemeralTest, IdMustBeAUuid) {
  struct Case {
    const char* name;
    Value id;
    const char* detail;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"v4", Value::String(kId), ""},
      {"upper case", Value::String("5D4C3B2A-1F0E-4D9C-8B7A-6F5E4D3C2B1A"), ""},
      {"not a uuid", Value::String("abc"), "Attribute id must be a valid UUID, got: abc"},
      {"version 6", Value::String("5d4c3b2a-1f0e-6d9c-8b7a-6f5e4d3c2b1a"),
       "Attribute id must be a valid UUID, got: 5d4c3b2a-1f0e-6d9c-8b7a-6f5e4d3c2b1a"},
      {"empty", Value::String(""), "Attribute id must be a valid UUID, got: "},
      {"unknown until apply", Value::Unknown(tfplugin::Type::String()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tfplugin::Diagnostics diags = tfplugin::ValidateConfig(*schema_, Config(c.id));
    if (std::string(c.detail).empty()) {
      EXPECT_TRUE(diags.empty());
      continue;
    }
    ASSERT_EQ(diags.items().size(), 1u);
    EXPECT_EQ(diags.items()[0].summary, "Invalid Attribute Value Match");
    EXPECT_EQ(diags.items()[0].detail, c.detail);
    ASSERT_TRUE(diags.items()[0].attribute.has_value());
    EXPECT_EQ(*diags.items()[0].attribute, tfplugin::Path::Root("id"));
  }
}

TEST_F(SshKeyPrivateEphemeralTest, OpenRevealsTheKey) {
  ConfigureAgainst(server_.BaseUrl() + "/api/v1");
  server_.Enqueue(JsonAnswer(200, kRevealed));
  tfplugin::OpenResponse resp = Open(Config(Value::String(kId)));
  ASSERT_FALSE(resp.diagnostics.HasError());
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/ssh/") + kId + "?reveal=true");
  EXPECT_EQ(server_.Last().Header("Authorization"), "Bearer test-token");
  EXPECT_EQ(resp.result.raw(), Value::Object(schema_->type(), {{"id", Value::String(kId)},
                                                               {"name", Value::String("deploy")},
                                                               {"public_key", Value::String("ssh-ed25519 AAAA deploy")},
                                                               {"fingerprint", Value::String("SHA256:abc")},
                                                               {"private_key_pem", Value::String(kPem)}}));
  // Nothing to renew or hand back later.
  EXPECT_FALSE(resp.renew_at.has_value());
  EXPECT_FALSE(resp.private_data.has_value());
}

TEST_F(SshKeyPrivateEphemeralTest, AbsentAnswerFieldsBecomeNull) {
  ConfigureAgainst(server_.BaseUrl() + "/api/v1");
  server_.Enqueue(JsonAnswer(200, R"({"private_key":"PEM"})"));
  tfplugin::OpenResponse resp = Open(Config(Value::String(kId)));
  ASSERT_FALSE(resp.diagnostics.HasError());
  const tfplugin::Type s = tfplugin::Type::String();
  EXPECT_EQ(resp.result.raw(), Value::Object(schema_->type(), {{"id", Value::String(kId)},
                                                               {"name", Value::Null(s)},
                                                               {"public_key", Value::Null(s)},
                                                               {"fingerprint", Value::Null(s)},
                                                               {"private_key_pem", Value::String("PEM")}}));
}

TEST_F(SshKeyPrivateEphemeralTest, FailuresAreErrorsAndNeverAnEmptyKey) {
  struct Case {
    const char* name;
    testsupport::ScriptedResponse answer;
    std::string detail;
  };
  const std::string noKey = std::string("the service's answer for ssh key ") + kId + " carries no private key";
  const std::vector<Case> cases = {
      {"gone", TextAnswer(404, "not found"), "status=404: 404 Not Found (body=not found)"},
      // Configured without an organisation: the hint says so.
      {"forbidden", TextAnswer(403, "forbidden"),
       testsupport::WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint(""))},
      {"down", TextAnswer(500, ""), "status=500: 500 Internal Server Error (body=)"},
      {"no private key", JsonAnswer(200, R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy"})"), noKey},
      {"empty private key", JsonAnswer(200, R"({"id":"x","private_key":""})"), noKey},
      {"null private key", JsonAnswer(200, R"({"id":"x","private_key":null})"), noKey},
      {"no record", JsonAnswer(200, ""), "the service returned no ssh key record"},
      // What could not be read may be the key itself: it stays out of the detail.
      {"unreadable answer", JsonAnswer(200, R"({"private_key":"-----BEGIN PRIVATE KEY-----\nMC4Cwithheld)"),
       "status=200: 200 OK (body=[withheld: it may hold the private key])"},
  };
  ConfigureAgainst(server_.BaseUrl() + "/api/v1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    const Value config = Config(Value::String(kId));
    tfplugin::OpenResponse resp = Open(config);
    ASSERT_EQ(resp.diagnostics.items().size(), 1u);
    EXPECT_EQ(resp.diagnostics.items()[0].severity, tfplugin::Diagnostic::Severity::kError);
    EXPECT_EQ(resp.diagnostics.items()[0].summary, "Read ssh key failed");
    EXPECT_EQ(resp.diagnostics.items()[0].detail, c.detail);
    EXPECT_EQ(resp.result.raw(), config);
  }
}

TEST_F(SshKeyPrivateEphemeralTest, NoAnswerGivesTheTransportError) {
  std::string addr;
  {
    testsupport::RecordingServer closed;
    addr = closed.BaseUrl() + "/api/v1";
  }
  ConfigureAgainst(addr);
  tfplugin::OpenResponse resp = Open(Config(Value::String(kId)));
  ASSERT_EQ(resp.diagnostics.items().size(), 1u);
  EXPECT_EQ(resp.diagnostics.items()[0].summary, "Read ssh key failed");
  EXPECT_NE(resp.diagnostics.items()[0].detail.find("127.0.0.1"), std::string::npos)
      << resp.diagnostics.items()[0].detail;
}

TEST_F(SshKeyPrivateEphemeralTest, WithoutAClientNothingIsAsked) {
  // Absent provider data leaves the type unconfigured, without a diagnostic.
  tfplugin::ConfigureResponse configured;
  type_.Configure(tfplugin::CallContext(), tfplugin::ConfigureRequest{}, configured);
  EXPECT_TRUE(configured.diagnostics.empty());
  tfplugin::OpenResponse resp = Open(Config(Value::String(kId)));
  ASSERT_EQ(resp.diagnostics.items().size(), 1u);
  EXPECT_EQ(resp.diagnostics.items()[0].summary, "Client not configured");
  EXPECT_EQ(resp.diagnostics.items()[0].detail, "Provider configuration missing");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace zoderavi::provider
