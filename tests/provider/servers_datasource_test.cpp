// zoderavi_servers through the real plugin binary against a loopback service.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/value.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::RecordingServer;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Value;

// The same constant names the type in reads and validations and serves as the key into the schema
// map, so it must match the name the plugin registers.
constexpr const char* kType = "zoderavi_servers";

// gtest builds a new fixture object for each test, so request counts and queued answers never
// carry over from one test to another.
class ServersDataSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The server member already exists when SetUp runs, so its address can go straight into the
    // provider configuration. The /api/v1 suffix reappears at the front of the expected request
    // targets.
    harness_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use harness_
    // without checking it.
    ASSERT_NE(harness_, nullptr) << error;
  }

  // Only the attributes in the map are set. One left out is unset, and reads back as null where
  // the mapping test leaves out status.
  Outcome Read(std::map<std::string, Value> attrs) { return harness_->ReadData(kType, harness_->Data(kType, attrs)); }

  // Members are destroyed in reverse order, so the harness goes away while the server it was
  // pointed at still exists. Keep server_ declared first.
  RecordingServer server_;
  std::unique_ptr<ProviderHarness> harness_;
};

// A null becomes a visible marker, so a comparison with an expected string fails with a readable
// message and AsString is not called on a null.
std::string Text(const Value& v) { return v.IsNull() ? "<null>" : v.AsString(); }

TEST_F(ServersDataSourceTest, SendsTheFiltersExactlyAsConfigured) {
  struct Case {
    const char* name;
    std::map<std::string, Value> config;
    const char* target;
  };
  // The target is compared as one string, so letter case and parameter order both count: status
  // failed with role bastion must give ?role=bastion&status=failed. An unset filter must leave no
  // empty parameter behind.
  const std::vector<Case> cases = {
      {"no filters: no query string", {}, "/api/v1/servers"},
      {"status only", {{"status", Str("ready")}}, "/api/v1/servers?status=ready"},
      {"role keeps its capitals", {{"role", Str("Worker")}}, "/api/v1/servers?role=Worker"},
      {"both, sorted by name",
       {{"status", Str("failed")}, {"role", Str("bastion")}},
       "/api/v1/servers?role=bastion&status=failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be queued before the read, because the request is made while Read runs.
    server_.Enqueue(JsonAnswer(200, "[]"));
    Outcome out = Read(c.config);
    // Stopping here on an error keeps Last() from being judged for a read that may have sent
    // nothing.
    ASSERT_FALSE(out.HasError()) << out.DiagText();
    testsupport::RecordedRequest got = server_.Last();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.Header("Accept"), "application/json");
    EXPECT_FALSE(got.HasHeader("Content-Type"));
    EXPECT_EQ(got.body, "");
  }
  // Last() alone would not reveal an additional request within a read. Four cases must leave
  // exactly four requests.
  EXPECT_EQ(server_.RequestCount(), cases.size());
}

TEST_F(ServersDataSourceTest, MapsEveryRecordInOrderWithItsRawJson) {
  // The first record has its keys out of alphabetical order and one unknown key; the second is
  // sparse and has an explicit null. Together they cover reordering, dropping and absence.
  server_.Enqueue(JsonAnswer(200, R"([
    {"updated_at":"2026-01-02T03:04:06Z","id":"3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c",
     "organization_id":"9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a","created_at":"2026-01-02T03:04:05Z",
     "hostname":"web-1","private_ip_address":"10.0.0.11","public_ip_address":"203.0.113.7","role":"Worker",
     "ssh_key_id":"5b4c3d2e-1f0a-4b9c-8d7e-6f5a4b3c2d1e","ssh_user":"ubuntu","status":"ready","extra":"dropped"},
    {"hostname":"db<&>1","id":"4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d","ssh_user":null}
  ])"));
  // The second record has no role, yet it is expected in the result: the filter is sent to the
  // service and not applied again to the answer.
  Outcome out = Read({{"role", Str("Worker")}});
  ASSERT_FALSE(out.HasError()) << out.DiagText();
  EXPECT_EQ(Text(out.value.GetAttr("role")), "Worker");
  EXPECT_TRUE(out.value.GetAttr("status").IsNull());
  const Value list = out.value.GetAttr("items");  // AsList() refers into it
  const auto& items = list.AsList();
  ASSERT_EQ(items.size(), 2U);

  // The expected raw text has sorted keys and no "extra", so it is an encoding of the known fields
  // and not a copy of the received bytes.
  const std::map<std::string, std::string> first = {
      {"id", "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c"},
      {"organization_id", "9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a"},
      {"created_at", "2026-01-02T03:04:05Z"},
      {"updated_at", "2026-01-02T03:04:06Z"},
      {"hostname", "web-1"},
      {"private_ip_address", "10.0.0.11"},
      {"public_ip_address", "203.0.113.7"},
      {"role", "Worker"},
      {"ssh_key_id", "5b4c3d2e-1f0a-4b9c-8d7e-6f5a4b3c2d1e"},
      {"ssh_user", "ubuntu"},
      {"status", "ready"},
      {"raw",
       R"({"created_at":"2026-01-02T03:04:05Z","hostname":"web-1","id":"3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c",)"
       R"("organization_id":"9d7e6f5a-4b3c-4d2e-9f1a-0b1c2d3e4f5a","private_ip_address":"10.0.0.11",)"
       R"("public_ip_address":"203.0.113.7","role":"Worker","ssh_key_id":"5b4c3d2e-1f0a-4b9c-8d7e-6f5a4b3c2d1e",)"
       R"("ssh_user":"ubuntu","status":"ready","updated_at":"2026-01-02T03:04:06Z"})"},
  };
  // The loop below only looks up expected names. Comparing sizes, twelve here, also catches an
  // attribute that was added without an expectation.
  ASSERT_EQ(items[0].AsObject().size(), first.size());
  for (const auto& [name, want] : first) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Text(items[0].GetAttr(name)), want);
  }

  // Absent fields (and null ones) stay null; raw holds only what was present.
  EXPECT_EQ(Text(items[1].GetAttr("hostname")), "db<&>1");
  EXPECT_EQ(Text(items[1].GetAttr("id")), "4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d");
  for (const char* absent : {"organization_id", "created_at", "updated_at", "private_ip_address", "public_ip_address",
                             "role", "ssh_key_id", "ssh_user", "status"}) {
    SCOPED_TRACE(absent);
    EXPECT_TRUE(items[1].GetAttr(absent).IsNull());
  }
  EXPECT_EQ(Text(items[1].GetAttr("raw")),
            R"({"hostname":"db\u003c\u0026\u003e1","id":"4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d"})");
}

// No match is a normal result: the list must be known and empty, with no diagnostic.
TEST_F(ServersDataSourceTest, AnEmptyAnswerIsAKnownEmptyListWithTheFiltersEchoed) {
  server_.Enqueue(JsonAnswer(200, "[]"));
  Outcome out = Read({{"status", Str("pending")}, {"role", Str("manager")}});
  ASSERT_FALSE(out.HasError()) << out.DiagText();
  EXPECT_TRUE(out.value.IsWhollyKnown());
  EXPECT_TRUE(out.value.GetAttr("items").IsKnown());
  EXPECT_TRUE(out.value.GetAttr("items").AsList().empty());
  EXPECT_EQ(Text(out.value.GetAttr("status")), "pending");
  EXPECT_EQ(Text(out.value.GetAttr("role")), "manager");
}

TEST_F(ServersDataSourceTest, AFailedListIsAnErrorWithTheAnswerInTheDetail) {
  struct Case {
    const char* name;
    testsupport::ScriptedResponse answer;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"forbidden", TextAnswer(403, "forbidden"),
       testsupport::WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint())},
      {"not found is no empty list", TextAnswer(404, "no such org"),
       testsupport::WithHint("status=404: 404 Not Found (body=no such org)",
                             testsupport::ListNotFoundHint(server_.BaseUrl() + "/api/v1"))},
      {"empty body", TextAnswer(500, ""), "status=500: 500 Internal Server Error (body=)"},
      {"undecodable success", JsonAnswer(200, "{not json"), "status=200: 200 OK (body={not json)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    Outcome out = Read({});
    ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
    EXPECT_TRUE(out.diags[0].error);
    EXPECT_EQ(out.diags[0].summary, "List servers failed");
    EXPECT_EQ(out.diags[0].detail, c.detail);
  }
}

// This test does without the fixture because it needs a provider pointed at an address where no
// server is running.
TEST(ServersDataSourceUnreachableTest, TheDetailIsTheTransportErrorWithoutCredentials) {
  std::string hostPort;
  {
    // The inner scope destroys the server once its port number is saved, leaving an address that
    // is well formed but expected to have no listener.
    RecordingServer gone;
    hostPort = "127.0.0.1:" + std::to_string(gone.Port());
  }
  for (const std::string& addr :
       std::vector<std::string>{"http://" + hostPort + "/api/v1", "http://user:s3cr3t-pass@" + hostPort + "/api/v1"}) {
    SCOPED_TRACE(addr);
    std::string error;
    auto harness = ProviderHarness::Start(addr, &error);
    ASSERT_NE(harness, nullptr) << error;
    Outcome out = harness->ReadData(kType, harness->Data(kType, {}));
    ASSERT_EQ(out.diags.size(), 1U) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, "List servers failed");
    // The host and port must survive in the message, so hiding the credentials cannot be done by
    // dropping the whole address.
    EXPECT_THAT(out.diags[0].detail, ::testing::HasSubstr(hostPort));
    // The status= prefix belongs to failures where an answer arrived; here there was none.
    EXPECT_THAT(out.diags[0].detail, ::testing::Not(::testing::StartsWith("status=")));
    // Neither the password of the address nor the harness's bearer token may surface.
    EXPECT_THAT(out.diags[0].detail, ::testing::Not(::testing::HasSubstr("s3cr3t-pass")));
    EXPECT_THAT(out.diags[0].detail, ::testing::Not(::testing::HasSubstr("test-token")));
  }
}

TEST_F(ServersDataSourceTest, StatusOutsideTheFourValuesIsRefusedBeforeAnyRequest) {
  // Only the capital R differs from an accepted value, so this pins the match as case-sensitive.
  Outcome bad = harness_->ValidateData(kType, harness_->Data(kType, {{"status", Str("Ready")}}));
  ASSERT_EQ(bad.diags.size(), 1U) << bad.DiagText();
  EXPECT_TRUE(bad.diags[0].error);
  EXPECT_EQ(bad.diags[0].summary, "Invalid Attribute Value Match");
  EXPECT_EQ(bad.diags[0].detail,
            R"(Attribute status value must be one of: ["pending" "provisioning" "ready" "failed"], got: "Ready")");
  EXPECT_EQ(bad.diags[0].attribute, "status");

  // An empty string counts as a set value and is refused, unlike leaving status out.
  Outcome empty = harness_->ValidateData(kType, harness_->Data(kType, {{"status", Str("")}}));
  EXPECT_TRUE(empty.HasError()) << "the empty status is not one of the four";

  // The arbitrary role "X" goes along with each accepted status, showing that role is not held to
  // a fixed set.
  for (const char* ok : {"pending", "provisioning", "ready", "failed"}) {
    SCOPED_TRACE(ok);
    Outcome fine = harness_->ValidateData(kType, harness_->Data(kType, {{"status", Str(ok)}, {"role", Str("X")}}));
    EXPECT_FALSE(fine.HasError()) << fine.DiagText();
  }
  EXPECT_EQ(server_.RequestCount(), 0U);
}

TEST_F(ServersDataSourceTest, ItemsAreComputedOnlyAndDescribed) {
  tfplugin6::GetProviderSchema::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(harness_->driver().provider().GetProviderSchema(ctx.get(), {}, &resp), IsOk());
  const auto& block = resp.data_source_schemas().at(kType).block();
  EXPECT_EQ(block.description(), "List servers for the organization (org-scoped).");
  std::map<std::string, const tfplugin6::Schema::Attribute*> attrs;
  for (const auto& a : block.attributes()) attrs[a.name()] = &a;
  ASSERT_EQ(attrs.size(), 3U);
  EXPECT_TRUE(attrs.at("status")->optional());
  EXPECT_EQ(attrs.at("status")->description(), "Filter by status (pending|provisioning|ready|failed).");
  EXPECT_TRUE(attrs.at("role")->optional());
  EXPECT_EQ(attrs.at("role")->description(), "Filter by role.");
  const auto& items = *attrs.at("items");
  EXPECT_TRUE(items.computed());
  EXPECT_FALSE(items.optional());
  EXPECT_EQ(items.description(), "Servers returned by the API.");
  EXPECT_EQ(items.nested_type().nesting(), tfplugin6::Schema::Object::LIST);
  std::map<std::string, std::string> nested;
  for (const auto& a : items.nested_type().attributes()) {
    EXPECT_TRUE(a.computed()) << a.name();
    EXPECT_FALSE(a.optional()) << a.name();
    nested[a.name()] = a.description();
  }
  EXPECT_EQ(nested, (std::map<std::string, std::string>{{"id", "Server ID (UUID)."},
                                                        {"organization_id", ""},
                                                        {"created_at", "RFC3339, UTC."},
                                                        {"updated_at", "RFC3339, UTC."},
                                                        {"hostname", ""},
                                                        {"private_ip_address", ""},
                                                        {"public_ip_address", ""},
                                                        {"role", ""},
                                                        {"ssh_key_id", ""},
                                                        {"ssh_user", ""},
                                                        {"status", ""},
                                                        {"raw", "Full JSON for the item."}}));
}

}  // namespace
