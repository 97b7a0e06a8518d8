// The identity of every managed type through the plugin protocol against a
// loopback service: its schema, the identity that create, read, update and
// import give, which never changes for the life of the object, import by
// identity, and the refusal of another organisation's identity.

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "tests/support/tfplugin_printers.h"

namespace {

using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using tfplugin::Value;

constexpr char kId[] = "6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
// The organisation the harness configures, and another one.
constexpr char kOrg[] = "0f0e0d0c-0b0a-4909-8807-060504030201";
constexpr char kOtherOrg[] = "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c";
constexpr char kKeyId[] = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

struct Kind {
  std::string type;                              // "zoderavi_label"
  std::string path;                              // "/api/v1/labels"
  std::map<std::string, std::string> config;     // the required attributes
  std::string fields;                            // the record's other members, as JSON text
  std::pair<std::string, std::string> change{};  // an update in place; none for the SSH key
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.type; }

const Kind kKinds[] = {
    {"zoderavi_server",
     "/api/v1/servers",
     {{"hostname", "h1"},
      {"private_ip_address", "10.0.0.1"},
      {"role", "agent"},
      {"ssh_key_id", kKeyId},
      {"ssh_user", "ubuntu"}},
     R"("hostname":"h1","private_ip_address":"10.0.0.1","role":"agent","ssh_key_id":")" + std::string(kKeyId) +
         R"(","ssh_user":"ubuntu","status":"ready")",
     {"hostname", "h2"}},
    {"zoderavi_ssh_key",
     "/api/v1/ssh",
     {{"name", "deploy"}, {"comment", "c"}},
     R"("name":"deploy","public_key":"ssh-ed25519 AAAA","fingerprint":"SHA256:x")"},
    {"zoderavi_label",
     "/api/v1/labels",
     {{"key", "env"}, {"value", "dev"}},
     R"("key":"env","value":"dev")",
     {"value", "prod"}},
    {"zoderavi_annotation",
     "/api/v1/annotations",
     {{"key", "env"}, {"value", "dev"}},
     R"("key":"env","value":"dev")",
     {"value", "prod"}},
    {"zoderavi_taint",
     "/api/v1/taints",
     {{"key", "gpu"}, {"value", "true"}, {"effect", "NoSchedule"}},
     R"("key":"gpu","value":"true","effect":"NoSchedule")",
     {"value", "false"}},
};

class ResourceIdentityTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  const std::string& Type() const { return GetParam().type; }
  Value Config(bool changed = false) const {
    std::map<std::string, Value> attrs;
    for (const auto& [k, v] : GetParam().config) attrs[k] = Str(v);
    if (changed) attrs[GetParam().change.first] = Str(GetParam().change.second);
    return h_->Resource(Type(), attrs);
  }
  // The service's record of the object with this id and organisation (none: left out).
  std::string Record(const std::string& id, const std::string& org = kOrg) const {
    std::string json = R"({"id":")" + id + R"(",)";
    if (!org.empty()) json += R"("organization_id":")" + org + R"(",)";
    return json + R"("created_at":"c","updated_at":"u",)" + GetParam().fields + "}";
  }
  Value Identity(const std::string& id, const std::string& org) const {
    if (org.empty()) return h_->Identity(Type(), {{"id", Str(id)}});
    return h_->Identity(Type(), {{"id", Str(id)}, {"organization_id", Str(org)}});
  }
  // Imports by identity and reads the object, as the host does.
  Outcome ImportAndRead(const Value& identity) {
    Outcome imported = h_->ImportByIdentity(Type(), identity);
    if (imported.HasError() || !imported.failure.empty()) return imported;
    return h_->Read(Type(), imported.value, imported.identity);
  }

  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_P(ResourceIdentityTest, TheSchemaNamesTheIdAndTheOrganization) {
  tfplugin6::GetResourceIdentitySchemas::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h_->driver().provider().GetResourceIdentitySchemas(ctx.get(), {}, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0);
  EXPECT_EQ(resp.identity_schemas_size(), 5);
  ASSERT_EQ(resp.identity_schemas().count(Type()), 1u);
  const auto& schema = resp.identity_schemas().at(Type());
  EXPECT_EQ(schema.version(), 0);
  ASSERT_EQ(schema.identity_attributes_size(), 2);
  const auto& id = schema.identity_attributes(0);
  EXPECT_EQ(id.name(), "id");
  EXPECT_EQ(id.type(), "\"string\"");
  EXPECT_TRUE(id.required_for_import());
  EXPECT_FALSE(id.optional_for_import());
  EXPECT_FALSE(id.description().empty());
  const auto& org = schema.identity_attributes(1);
  EXPECT_EQ(org.name(), "organization_id");
  EXPECT_FALSE(org.required_for_import());
  EXPECT_TRUE(org.optional_for_import());
}

TEST_P(ResourceIdentityTest, EveryOperationGivesTheSameIdentityForTheLifeOfTheObject) {
  const Value identity = Identity(kId, kOrg);
  server_.Enqueue(JsonAnswer(201, Record(kId)));
  Outcome created = h_->Create(Type(), Config());
  ASSERT_FALSE(created.HasError()) << created.DiagText() << created.failure;
  EXPECT_EQ(created.identity, identity);

  // A refresh keeps it, also when the answer leaves the organisation out or
  // spells the id in capitals.
  for (const std::string& answer : {Record(kId), Record(kId, ""), Record("6F1C2A3B-1D2E-4F5A-8B6C-7D8E9F0A1B2C")}) {
    SCOPED_TRACE(answer);
    server_.Enqueue(JsonAnswer(200, answer));
    Outcome read = h_->Read(Type(), created.value, created.identity);
    ASSERT_FALSE(read.HasError()) << read.DiagText() << read.failure;
    EXPECT_EQ(read.identity, identity);
  }
  // A state from before identities gets its identity from the first refresh.
  server_.Enqueue(JsonAnswer(200, Record(kId)));
  Outcome unidentified = h_->Read(Type(), created.value);
  ASSERT_FALSE(unidentified.HasError()) << unidentified.DiagText();
  EXPECT_EQ(unidentified.identity, identity);

  // A plan keeps it; an update answers with it.
  const bool updates = !GetParam().change.first.empty();
  const Value changed = Config(updates);
  Outcome plan = h_->Plan(Type(), created.value, h_->Proposed(Type(), created.value, changed), changed, identity);
  ASSERT_FALSE(plan.HasError()) << plan.DiagText() << plan.failure;
  EXPECT_EQ(plan.identity, identity);
  if (updates) {
    server_.Enqueue(JsonAnswer(200, Record(kId)));
    Outcome updated = h_->Apply(Type(), created.value, plan.value, changed, identity);
    ASSERT_FALSE(updated.HasError()) << updated.DiagText() << updated.failure;
    EXPECT_EQ(server_.Last().method, "PATCH");
    EXPECT_EQ(updated.identity, identity);
  }

  // A read that finds the object gone takes the identity with it.
  server_.Enqueue(JsonAnswer(404, R"({"error":"not found"})"));
  Outcome gone = h_->Read(Type(), created.value, identity);
  ASSERT_FALSE(gone.HasError()) << gone.DiagText();
  EXPECT_TRUE(gone.value.IsNull());
  EXPECT_FALSE(gone.identity.has_value());
}

TEST_P(ResourceIdentityTest, AnImportByIdOrByIdentityReadsTheSameObject) {
  // By id: the id as given and the provider's organisation.
  Outcome by_id = h_->Import(Type(), kId);
  ASSERT_FALSE(by_id.HasError()) << by_id.DiagText() << by_id.failure;
  EXPECT_EQ(by_id.value, h_->Resource(Type(), {{"id", Str(kId)}}));
  EXPECT_EQ(by_id.identity, Identity(kId, kOrg));
  EXPECT_EQ(server_.RequestCount(), 0u);

  // By identity, with or without the organisation: the same, and the read asks for that object.
  for (const std::string& org : {std::string(kOrg), std::string()}) {
    SCOPED_TRACE("organization_id " + (org.empty() ? std::string("left out") : org));
    server_.Enqueue(JsonAnswer(200, Record(kId)));
    Outcome read = ImportAndRead(Identity(kId, org));
    ASSERT_FALSE(read.HasError()) << read.DiagText() << read.failure;
    EXPECT_EQ(server_.Last().target, GetParam().path + "/" + kId);
    EXPECT_EQ(read.value.GetAttr("id"), Str(kId));
    EXPECT_EQ(read.identity, Identity(kId, kOrg));
  }
}

TEST_P(ResourceIdentityTest, AnIdentityOfAnotherOrganizationIsRefusedBeforeAnyRequest) {
  Outcome other = h_->ImportByIdentity(Type(), Identity(kId, kOtherOrg));
  ASSERT_TRUE(other.HasError());
  ASSERT_EQ(other.diags.size(), 1u);
  EXPECT_EQ(other.diags[0].summary, "Identity of another organization");
  EXPECT_NE(other.diags[0].detail.find(kOtherOrg), std::string::npos) << other.diags[0].detail;
  EXPECT_NE(other.diags[0].detail.find(kOrg), std::string::npos) << other.diags[0].detail;
  EXPECT_EQ(server_.RequestCount(), 0u);

  // An identity without an id names nothing.
  Outcome no_id = h_->ImportByIdentity(Type(), h_->Identity(Type(), {{"id", Str("")}}));
  ASSERT_TRUE(no_id.HasError());
  EXPECT_EQ(no_id.diags[0].summary, "Invalid import identity");
}

TEST_P(ResourceIdentityTest, WhereTheCredentialImpliesTheOrganizationTheRecordTellsIt) {
  // No org_id: the service takes the organisation from the organisation key.
  Outcome configured = h_->Configure(h_->ProviderConfig(
      {{"addr", Str(server_.BaseUrl() + "/api/v1")}, {"org_key", Str("key")}, {"org_secret", Str("secret")}}));
  ASSERT_FALSE(configured.HasError()) << configured.DiagText();

  Outcome by_id = h_->Import(Type(), kId);
  ASSERT_FALSE(by_id.HasError()) << by_id.DiagText();
  EXPECT_EQ(by_id.identity, Identity(kId, ""));
  server_.Enqueue(JsonAnswer(200, Record(kId, kOtherOrg)));
  Outcome read = h_->Read(Type(), by_id.value, by_id.identity);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  EXPECT_EQ(read.identity, Identity(kId, kOtherOrg));

  // An identity naming one organisation whose record is in another is not that object.
  server_.Enqueue(JsonAnswer(200, Record(kId, kOtherOrg)));
  Outcome mismatch = ImportAndRead(Identity(kId, kOrg));
  ASSERT_TRUE(mismatch.HasError());
  ASSERT_EQ(mismatch.diags.size(), 1u);
  EXPECT_EQ(mismatch.diags[0].summary, "Identity of another organization");
  EXPECT_NE(mismatch.diags[0].detail.find(kOtherOrg), std::string::npos) << mismatch.diags[0].detail;
  // The state stays as the import left it: nothing of the other organisation's record.
  EXPECT_EQ(mismatch.value, h_->Resource(Type(), {{"id", Str(kId)}}));
}

INSTANTIATE_TEST_SUITE_P(Types, ResourceIdentityTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& p) { return p.param.type.substr(9); });

}  // namespace
