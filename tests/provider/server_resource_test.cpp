// zoderavi_server through the plugin protocol against a loopback service: the
// life cycle, the update patches, the bastion and UUID checks, the 404 rules.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "internal/provider/resource_server.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/tfplugin_printers.h"

namespace {

using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Value;

constexpr char kType[] = "zoderavi_server";
// The JSON literals below spell this id and kKey out in full, so a change here has to be repeated
// in them.
constexpr char kId[] = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr char kKey[] = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
// In capitals on purpose for the comparison: the update test expects the key in the patch exactly
// as written, not lower-cased as a role is.
constexpr char kOtherKey[] = "AAAAAAAA-BBBB-4CCC-9DDD-EEEEEEEEEEEE";

// Starts one plugin per test, already configured against the test's own recorder. A test queues
// the service's answers first, then drives the plugin through the harness, and finally checks
// three things: the returned value or diagnostics, the last request, and the number of requests so
// far. Config() supplies what the user wrote and Prior() what Terraform has stored; most of the
// cases are small deviations from these two.
class ServerResourceTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use h_ without
  // checking it for null.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  // The configuration: required attributes with defaults, overridden by `attrs`.
  Value Config(std::map<std::string, Value> attrs = {}) {
    std::map<std::string, Value> all = {{"hostname", Str("h1")},
                                        {"private_ip_address", Str("10.0.0.1")},
                                        {"role", Str("agent")},
                                        {"ssh_key_id", Str(kKey)},
                                        {"ssh_user", Str("ubuntu")}};
    // Assignment lets an entry replace a default as well as add an attribute: {"role", "AGENT"}
    // takes the place of "agent", while {"status", "ready"} is a sixth entry. A null value is kept
    // as an explicit null.
    for (auto& [k, v] : attrs) all[k] = v;
    return h_->Resource(kType, all);
  }
  // A server in state: an agent with a public address and status ready.
  Value Prior() {
    // "raw" is "{}", which differs from the successful answers the tests queue. Comparing a result
    // with this whole value therefore also shows whether an answer was stored.
    return h_->Resource(kType, {{"id", Str(kId)},
                                {"organization_id", Str("org")},
                                {"created_at", Str("c")},
                                {"updated_at", Str("u")},
                                {"hostname", Str("h1")},
                                {"private_ip_address", Str("10.0.0.1")},
                                {"public_ip_address", Str("1.2.3.4")},
                                {"role", Str("agent")},
                                {"ssh_key_id", Str(kKey)},
                                {"ssh_user", Str("ubuntu")},
                                {"status", Str("ready")},
                                {"raw", Str("{}")}});
  }

  // Declared before the harness, so the service is still there when the plugin is shut down.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

// Carries one server through create, plan, update, import, read and destroy. The created state
// feeds the plans and the update; the import starts again from the id alone, and the read after it
// has to arrive at the created state by itself.
TEST_F(ServerResourceTest, LifeCycle) {
  const char record[] =
      R"({"id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","hostname":"h1","private_ip_address":"10.0.0.1",)"
      R"("role":"agent","ssh_key_id":"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f","ssh_user":"ubuntu","status":"pending",)"
      R"("organization_id":"org-1","created_at":"c1","updated_at":"u1"})";
  // The same fields as in the record, with the keys sorted by name: the service puts "id" first,
  // the stored text "created_at". The update further down shows the same reordering.
  const char raw[] =
      R"({"created_at":"c1","hostname":"h1","id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","organization_id":"org-1",)"
      R"("private_ip_address":"10.0.0.1","role":"agent","ssh_key_id":"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f",)"
      R"("ssh_user":"ubuntu","status":"pending","updated_at":"u1"})";

  // Role lower-cased; no status configured, so none is sent and the service's is stored.
  server_.Enqueue(JsonAnswer(201, record));
  Outcome created = h_->Create(kType, Config({{"role", Str("AGENT")}}));
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  EXPECT_EQ(server_.Last().method, "POST");
  EXPECT_EQ(server_.Last().target, "/api/v1/servers");
  // The body is compared byte for byte, including the newline at its end. Attributes that are not
  // configured, here the status and the public address, are left out rather than sent as null.
  EXPECT_EQ(server_.Last().body, R"({"hostname":"h1","private_ip_address":"10.0.0.1","role":"agent",)"
                                 R"("ssh_key_id":"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f","ssh_user":"ubuntu"})"
                                 "\n");
  const Value state = created.value;
  EXPECT_EQ(state.GetAttr("id"), Str(kId));
  EXPECT_EQ(state.GetAttr("status"), Str("pending"));
  // Neither the configuration nor the answer gives an address. Terraform accepts no unknown value
  // after an apply, so the attribute has to settle on null.
  EXPECT_TRUE(state.GetAttr("public_ip_address").IsNull());
  EXPECT_EQ(state.GetAttr("raw"), Str(raw));
  // The configured spelling stays, so the state matches the plan; "raw" shows the service's.
  EXPECT_EQ(state.GetAttr("role"), Str("AGENT"));

  // The configuration has no status while the state holds the service's "pending". The plan must
  // still equal the state, or Terraform would report a change after each create of this kind.
  Outcome same = h_->Plan(kType, state, state, Config({{"role", Str("AGENT")}}));
  ASSERT_FALSE(same.HasError()) << same.DiagText();
  EXPECT_EQ(same.value, state);
  EXPECT_TRUE(same.requires_replace.empty());

  // Only the changed hostname goes out, plus the configured status.
  const Value next = Config({{"hostname", Str("h2")}, {"status", Str("ready")}, {"role", Str("AGENT")}});
  Outcome plan = h_->Plan(kType, state, h_->Proposed(kType, state, next), next);
  ASSERT_FALSE(plan.HasError()) << plan.DiagText();
  // A new hostname is an update in place: nothing forces a replacement, and the id stays known in
  // the plan because the patch is addressed with it.
  EXPECT_TRUE(plan.requires_replace.empty());
  EXPECT_EQ(plan.value.GetAttr("id"), Str(kId));
  server_.Enqueue(JsonAnswer(200, R"({"id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","hostname":"h2","status":"ready"})"));
  Outcome updated = h_->Apply(kType, state, plan.value, next);
  ASSERT_FALSE(updated.HasError()) << updated.DiagText();
  EXPECT_EQ(server_.Last().method, "PATCH");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/servers/") + kId);
  // The role is absent from the patch, as "AGENT" is both in the state and in the configuration.
  EXPECT_EQ(server_.Last().body, R"({"hostname":"h2","status":"ready"})"
                                 "\n");
  // What the plan knew stays as planned, although the answer lacks it; "raw" is the answer.
  EXPECT_EQ(updated.value.GetAttr("hostname"), Str("h2"));
  EXPECT_EQ(updated.value.GetAttr("ssh_user"), Str("ubuntu"));
  EXPECT_EQ(updated.value.GetAttr("raw"),
            Str(R"({"hostname":"h2","id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","status":"ready"})"));

  Outcome imported = h_->Import(kType, kId);
  ASSERT_FALSE(imported.HasError()) << imported.DiagText();
  // Importing fills in the id and sends nothing; the other attributes have to come from the read
  // that follows.
  EXPECT_EQ(imported.value, h_->Resource(kType, {{"id", Str(kId)}}));
  server_.Enqueue(JsonAnswer(200, record));
  Outcome read = h_->Read(kType, imported.value);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/servers/") + kId);
  // Nothing configured to compare with after an import: the service's text.
  EXPECT_EQ(read.value, state.WithAttr("role", Str("agent")));

  server_.Enqueue(TextAnswer(204, ""));
  Outcome destroyed = h_->Destroy(kType, read.value);
  EXPECT_TRUE(destroyed.diags.empty()) << destroyed.DiagText();
  EXPECT_EQ(server_.Last().method, "DELETE");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/servers/") + kId);
  // POST, PATCH, GET and DELETE make four, so neither the two plans nor the import contacted the
  // service.
  EXPECT_EQ(server_.RequestCount(), 4u);
}

// Each case gives the same answer to a create and to a read. The create has to return the values
// that were planned, since Terraform rejects an apply that contradicts its plan. The read takes
// over the service's value, unless it equals the stored one after normalising.
TEST_F(ServerResourceTest, ApplyStoresThePlanAndReadStoresTheService) {
  const Value null = Value::Null(tfplugin::Type::String());
  struct Case {
    std::string name;
    Value role, publicIP, status;  // configured, and in the prior state for the read
    std::string answer;            // what the service returns
    // These are both the expected result of the create and the stored values from which the read
    // starts.
    Value createdRole, createdIP, createdStatus;
    Value readRole, readIP, readStatus;
  };
  const Case cases[] = {
      {"same after normalising: the configured spelling stays", Str(" Bastion "), Str(" 5.6.7.8 "), Str("ready"),
       R"("role":"bastion","public_ip_address":"5.6.7.8","status":"ready")", Str(" Bastion "), Str(" 5.6.7.8 "),
       Str("ready"), Str(" Bastion "), Str(" 5.6.7.8 "), Str("ready")},
      {"answered otherwise: the apply keeps the plan, the refresh shows the service", Str("AGENT"), Str("1.2.3.4"),
       Str("ready"), R"("role":"manager","public_ip_address":"9.9.9.9","status":"failed")", Str("AGENT"),
       Str("1.2.3.4"), Str("ready"), Str("manager"), Str("9.9.9.9"), Str("failed")},
      {"empty status: the refresh shows the service's", Str("agent"), Str("1.2.3.4"), Str(""),
       R"("role":"agent","public_ip_address":"1.2.3.4","status":"pending")", Str("agent"), Str("1.2.3.4"), Str(""),
       Str("agent"), Str("1.2.3.4"), Str("pending")},
      // An empty status and none are one value: the refresh keeps the state's.
      {"absent in the answer", Str("AGENT"), Str("1.2.3.4"), Str(""), R"("hostname":"h1")", Str("AGENT"),
       Str("1.2.3.4"), Str(""), null, null, Str("")},
      {"nothing configured: the answer's", null, null, null,
       R"("role":"agent","public_ip_address":"1.2.3.4","status":"pending")", Str("agent"), Str("1.2.3.4"),
       Str("pending"), Str("agent"), Str("1.2.3.4"), Str("pending")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case holds only the fields that vary; the id in front makes the answer a complete
    // record, and the check on "raw" looks for it.
    const std::string answer = R"({"id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d",)" + c.answer + "}";
    server_.Enqueue(JsonAnswer(201, answer));
    // In the case with nothing configured, the created role is therefore the configured "agent",
    // whereas the address and the status do come from the answer.
    const Value role = c.role.IsNull() ? Str("agent") : c.role;  // role is required
    Outcome created =
        h_->Create(kType, Config({{"role", role}, {"public_ip_address", c.publicIP}, {"status", c.status}}));
    ASSERT_FALSE(created.HasError()) << created.DiagText();
    EXPECT_EQ(created.value.GetAttr("role"), c.createdRole);
    EXPECT_EQ(created.value.GetAttr("public_ip_address"), c.createdIP);
    EXPECT_EQ(created.value.GetAttr("status"), c.createdStatus);
    // Unlike the attributes above, "raw" reflects the answer even when the two disagree. Only the
    // id is searched for, as the rest differs from case to case.
    EXPECT_NE(created.value.GetAttr("raw").AsString().find(std::string("\"id\":\"") + kId), std::string::npos);

    server_.Enqueue(JsonAnswer(200, answer));
    // The read does not continue from the created value but from Prior() with the three attributes
    // replaced, so the other attributes are the same in each case.
    Outcome read = h_->Read(kType, Prior()
                                       .WithAttr("role", c.createdRole)
                                       .WithAttr("public_ip_address", c.createdIP)
                                       .WithAttr("status", c.createdStatus));
    ASSERT_FALSE(read.HasError()) << read.DiagText();
    EXPECT_EQ(read.value.GetAttr("role"), c.readRole);
    EXPECT_EQ(read.value.GetAttr("public_ip_address"), c.readIP);
    EXPECT_EQ(read.value.GetAttr("status"), c.readStatus);
  }
}

// The plan after an apply, an import or a respelling: a value with the same
// normal form as the state plans nothing; a real difference plans an update.
TEST_F(ServerResourceTest, EquivalentSpellingsPlanNoChange) {
  const Value null = Value::Null(tfplugin::Type::String());
  struct Case {
    std::string name;
    std::map<std::string, Value> prior;   // over Prior()
    std::map<std::string, Value> config;  // over Config() with the prior's address
    bool changes;
  };
  const Case cases[] = {
      {"role in capitals after a create that kept them", {{"role", Str("AGENT")}}, {{"role", Str("AGENT")}}, false},
      {"role respelt in lower case", {{"role", Str("AGENT")}}, {{"role", Str("agent")}}, false},
      {"import: the service's spelling, configured in capitals", {}, {{"role", Str(" AGENT ")}}, false},
      {"address padded", {}, {{"public_ip_address", Str(" 1.2.3.4 ")}}, false},
      {"address removed from the configuration", {}, {{"public_ip_address", null}}, false},
      {"empty status configured, the service's one in state", {}, {{"status", Str("")}}, false},
      {"status not configured", {}, {{"status", null}}, false},
      {"status configured as the service has it", {}, {{"status", Str("ready")}}, false},
      {"another role", {}, {{"role", Str("manager")}}, true},
      {"another status", {}, {{"status", Str("failed")}}, true},
      {"an empty address clears it", {}, {{"public_ip_address", Str("")}}, true},
      {"a status configured over a service's empty one", {{"status", Str("")}}, {{"status", Str("ready")}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value prior = Prior();
    for (const auto& [k, v] : c.prior) prior = prior.WithAttr(k, v);
    // The configuration starts out agreeing with Prior(), so a planned change can only stem from
    // the case itself. A case that removes an attribute does so by writing null over these values.
    std::map<std::string, Value> attrs = {{"public_ip_address", Str("1.2.3.4")}, {"status", Str("ready")}};
    for (const auto& [k, v] : c.config) attrs[k] = v;
    const Value config = Config(attrs);
    Outcome plan = h_->Plan(kType, prior, h_->Proposed(kType, prior, config), config);
    ASSERT_FALSE(plan.HasError()) << plan.DiagText();
    EXPECT_TRUE(plan.requires_replace.empty());
    if (!c.changes) {
      // Equality covers the computed attributes too: if "raw" or "updated_at" became unknown,
      // Terraform would show an update although nothing had changed.
      EXPECT_EQ(plan.value, prior);
      continue;
    }
    EXPECT_NE(plan.value, prior);
    // The update will bring a new answer, so "raw" cannot be known yet. The id does not change
    // with it and has to stay known.
    EXPECT_TRUE(plan.value.GetAttr("raw").IsUnknown());
    EXPECT_EQ(plan.value.GetAttr("id"), Str(kId));
  }
  // Planning compares the values it was given and never asks the service, in any of the twelve
  // cases.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Pins down the patch body for one change at a time. Role and address are compared and sent in
// normal form, a status in the plan goes along with any other change, and a patch that would carry
// no change is not sent at all.
TEST_F(ServerResourceTest, UpdateSendsOnlyWhatChanged) {
  struct Case {
    std::string name;
    std::map<std::string, Value> config;
    std::string body;  // empty: nothing is sent
    // Rows that leave this out start from "agent". One row sets "Agent" to show that the stored
    // role is normalised as well, not just the configured one.
    Value priorRole = Str("agent");
  };
  const Case cases[] = {
      {"hostname alone", {{"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}}, R"({"hostname":"h2"})"},
      {"status sent even when unchanged",
       {{"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}, {"status", Str("ready")}},
       R"({"hostname":"h2","status":"ready"})"},
      // Any status satisfies an empty one, so the plan keeps the prior status, which goes out.
      {"the planned status sent for a configured empty one",
       {{"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}, {"status", Str("")}},
       R"({"hostname":"h2","status":"ready"})"},
      {"empty status alone is no change", {{"public_ip_address", Str("1.2.3.4")}, {"status", Str("")}}, ""},
      {"role lower-cased",
       {{"public_ip_address", Str("1.2.3.4")}, {"role", Str(" Manager ")}},
       R"({"role":"manager"})"},
      {"role differing only in case",
       {{"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}, {"role", Str("AGENT")}},
       R"({"hostname":"h2"})"},
      {"prior role compared lower-cased",
       {{"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}, {"role", Str("agent")}},
       R"({"hostname":"h2"})",
       Str("Agent")},
      {"public address trimmed", {{"public_ip_address", Str(" 5.6.7.8 ")}}, R"({"public_ip_address":"5.6.7.8"})"},
      {"removed public address not sent", {{"ssh_user", Str("root")}}, R"({"ssh_user":"root"})"},
      {"ssh key",
       {{"public_ip_address", Str("1.2.3.4")}, {"ssh_key_id", Str(kOtherKey)}},
       std::string(R"({"ssh_key_id":")") + kOtherKey + R"("})"},
      {"bastion keeps the prior address", {{"role", Str("bastion")}}, R"({"role":"bastion"})"},
      {"nothing to send", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value prior = Prior().WithAttr("role", c.priorRole);
    // The recorder counts across all rows, so each row measures from its own starting point.
    const std::size_t before = server_.RequestCount();
    // Queued for rows that send nothing, too. An answer left over there does no harm to the next
    // row, because the rows all queue the same one.
    server_.Enqueue(JsonAnswer(200, R"({"id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d","hostname":"answered"})"));
    Outcome out = h_->Change(kType, prior, Config(c.config));
    ASSERT_FALSE(out.HasError()) << out.DiagText();
    if (c.body.empty()) {
      EXPECT_EQ(server_.RequestCount(), before);
      // With nothing sent, the state stays as it was, down to the "{}" in "raw".
      EXPECT_EQ(out.value, prior);
      continue;
    }
    ASSERT_EQ(server_.RequestCount(), before + 1);
    EXPECT_EQ(server_.Last().method, "PATCH");
    EXPECT_EQ(server_.Last().body, c.body + "\n");
    // The plan's hostname, not the answer's; the answer shows in "raw".
    EXPECT_EQ(out.value.GetAttr("hostname"), Config(c.config).GetAttr("hostname"));
    EXPECT_EQ(out.value.GetAttr("raw"), Str(R"({"hostname":"answered","id":"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"})"));
  }
  // Twelve rows, two of them with an empty body, leave ten patches.
  EXPECT_EQ(server_.RequestCount(), 10u);
}

// Covers the checks at each stage in turn: validation and apply, then planning, then apply without
// a plan before it. A refusal has to come before any request, which the counts of zero confirm.
// The last part shows a key id that the create does let through.
TEST_F(ServerResourceTest, BastionAndUuidChecks) {
  const Value prior = Prior();
  const Value priorWithoutAddress = prior.WithAttr("public_ip_address", Value::Null(tfplugin::Type::String()));
  struct Case {
    std::string name;
    // Called in the loop, not while the table is built. The lambdas capture by reference and use
    // the fixture and the locals above, so they must not outlive this test.
    std::function<Outcome()> run;
    std::string summary;
    std::string detail;
    std::string attribute;
  };
  const std::string bastionSummary = "Public IP required for bastion";
  const std::string bastionDetail = "public_ip_address must be set when role is 'bastion'.";
  const Case cases[] = {
      {"create bastion in capitals without address",
       [&] {
         return h_->Create(kType, Config({{"role", Str(" BASTION ")}}));
       },
       bastionSummary, bastionDetail, "public_ip_address"},
      {"create bastion with a blank address",
       [&] {
         // An address of blanks counts as none, just as a padded " BASTION " counts as the bastion
         // role.
         return h_->Create(kType, Config({{"role", Str("bastion")}, {"public_ip_address", Str("   ")}}));
       },
       bastionSummary, bastionDetail, "public_ip_address"},
      {"update to bastion with no address anywhere",
       [&] {
         return h_->Change(kType, priorWithoutAddress, Config({{"role", Str("bastion")}}));
       },
       bastionSummary, bastionDetail, "public_ip_address"},
      {"update with a key id that turned out not to be a UUID",
       [&] {
         // This configuration breaks both rules, as the server would also be a bastion without an
         // address. The single diagnostic names the key id, so the update checks the UUID first
         // and stops there.
         const Value config = Config({{"ssh_key_id", Str("not-a-uuid")}, {"role", Str("bastion")}});
         // The value was unknown while planning, so the validator never saw it.
         const Value planned = h_->Proposed(kType, priorWithoutAddress, config);
         return h_->Apply(kType, priorWithoutAddress, planned, config);
       },
       "Invalid ssh_key_id", "ssh_key_id must be a valid UUID.", "ssh_key_id"},
      {"validator on the key id",
       [&] {
         return h_->ValidateResource(kType, Config({{"ssh_key_id", Str("abc")}}));
       },
       "Invalid Attribute Value Match", "Attribute ssh_key_id must be a valid UUID, got: abc", "ssh_key_id"},
      {"validator on the status",
       [&] {
         // The status is matched exactly, capitals included, whereas a role is lower-cased before
         // it is compared.
         return h_->ValidateResource(kType, Config({{"status", Str("Ready")}}));
       },
       "Invalid Attribute Value Match",
       R"(Attribute status value must be one of: ["" "pending" "provisioning" "ready" "failed"], got: "Ready")",
       "status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = c.run();
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_TRUE(out.diags[0].error);
    EXPECT_EQ(out.diags[0].summary, c.summary);
    EXPECT_EQ(out.diags[0].detail, c.detail);
    EXPECT_EQ(out.diags[0].attribute, c.attribute);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);

  // The bastion check runs while planning, on the values the server will have,
  // and again when applying.
  const Value none = Value::Null(h_->ResourceType(kType));
  const Value unknown = Value::Unknown(tfplugin::Type::String());
  struct PlanCase {
    std::string name;
    Value prior;
    Value config;
    bool refused;
  };
  const PlanCase planCases[] = {
      {"create without address", none, Config({{"role", Str(" Bastion ")}}), true},
      {"create with an address", none, Config({{"role", Str("bastion")}, {"public_ip_address", Str("1.2.3.4")}}),
       false},
      {"create with an address known only when applying", none,
       Config({{"role", Str("bastion")}, {"public_ip_address", unknown}}), false},
      {"create with a role known only when applying", none, Config({{"role", unknown}}), false},
      {"update to bastion keeps the prior address", prior, Config({{"role", Str("bastion")}}), false},
      {"update to bastion with no address anywhere", priorWithoutAddress, Config({{"role", Str("bastion")}}), true},
      {"update to bastion with a blank address and none before", priorWithoutAddress,
       Config({{"role", Str("bastion")}, {"public_ip_address", Str(" ")}}), true},
  };
  for (const PlanCase& c : planCases) {
    SCOPED_TRACE(c.name);
    // A create has no prior values to merge, so the configuration serves as the proposed state.
    const Value proposed = c.prior.IsNull() ? c.config : h_->Proposed(kType, c.prior, c.config);
    Outcome out = h_->Plan(kType, c.prior, proposed, c.config);
    if (!c.refused) {
      EXPECT_FALSE(out.HasError()) << out.DiagText();
      continue;
    }
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, bastionSummary);
    EXPECT_EQ(out.diags[0].detail, bastionDetail);
    EXPECT_EQ(out.diags[0].attribute, "public_ip_address");
  }
  {
    SCOPED_TRACE("the apply-time check stays");
    const Value config = Config({{"role", Str("bastion")}});
    // The configuration is handed over as the planned value without calling Plan, which would have
    // refused it. That leaves the check in the apply as the one that answers.
    Outcome out = h_->Apply(kType, none, config, config);
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, bastionSummary);
    EXPECT_EQ(out.diags[0].attribute, "public_ip_address");
  }
  EXPECT_EQ(server_.RequestCount(), 0u);

  // Create has no UUID check of its own: a value unknown at plan time goes out as it is.
  server_.Enqueue(JsonAnswer(201, R"({"id":"x"})"));
  const Value config = Config({{"ssh_key_id", Str("not-a-uuid")}});
  // Plan accepts the malformed key id: of the calls in this test, ValidateResource is the one that
  // reports it before an apply, and it is not called here.
  Outcome plan = h_->Plan(kType, Value::Null(h_->ResourceType(kType)), config, config);
  ASSERT_FALSE(plan.HasError()) << plan.DiagText();
  Outcome created = h_->Apply(kType, Value::Null(h_->ResourceType(kType)), plan.value, config);
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  EXPECT_NE(server_.Last().body.find(R"("ssh_key_id":"not-a-uuid")"), std::string::npos) << server_.Last().body;
}

TEST_F(ServerResourceTest, FailuresNotFoundAndEmptyAnswers) {
  const Value prior = Prior();
  {
    SCOPED_TRACE("read 404 removes the server");
    server_.Enqueue(TextAnswer(404, "not found"));
    Outcome out = h_->Read(kType, prior);
    EXPECT_TRUE(out.diags.empty()) << out.DiagText();
    // A null value without diagnostics tells Terraform that the object is gone, so it drops the
    // server from the state and can plan a new one.
    EXPECT_TRUE(out.value.IsNull());
  }
  struct Case {
    std::string name;
    testsupport::ScriptedResponse answer;
    std::function<Outcome()> run;
    std::string summary;
    std::string detail;
  };
  // An update treats 404 as an error, unlike the read above and the delete at the end. The 403
  // case expects an added hint, the 500 cases do not. A successful status with an empty body is
  // also a failure, because there is no record to take the state from.
  const Case cases[] = {
      {"update 404 is an error", TextAnswer(404, "not found"),
       [&] {
         return h_->Change(kType, prior, Config({{"hostname", Str("h2")}}));
       },
       "Update server failed", "status=404: 404 Not Found (body=not found)"},
      {"read failure", TextAnswer(500, "oops"), [&] { return h_->Read(kType, prior); }, "Read server failed",
       "status=500: 500 Internal Server Error (body=oops)"},
      {"create failure", TextAnswer(403, "forbidden"), [&] { return h_->Create(kType, Config()); },
       "Create server failed",
       testsupport::WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint())},
      {"delete failure", TextAnswer(500, ""), [&] { return h_->Destroy(kType, prior); }, "Delete server failed",
       "status=500: 500 Internal Server Error (body=)"},
      {"create without a record", JsonAnswer(201, ""), [&] { return h_->Create(kType, Config()); },
       "Create server failed", "the service returned no server record"},
      {"read without a record", JsonAnswer(200, ""), [&] { return h_->Read(kType, prior); }, "Read server failed",
       "the service returned no server record"},
      {"update without a record", JsonAnswer(200, ""),
       [&] {
         return h_->Change(kType, prior, Config({{"hostname", Str("h2")}}));
       },
       "Update server failed", "the service returned no server record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued just before the run, so each operation meets the answer of its own row.
    server_.Enqueue(c.answer);
    Outcome out = c.run();
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, c.summary);
    EXPECT_EQ(out.diags[0].detail, c.detail);
  }
  {
    SCOPED_TRACE("a failed update keeps the prior state, not the plan with its unknowns");
    server_.Enqueue(TextAnswer(500, "x"));
    Outcome out = h_->Change(kType, prior, Config({{"hostname", Str("h2")}}));
    EXPECT_TRUE(out.HasError());
    // The plan holds an unknown "raw", which cannot be stored in a state. Returning the prior
    // value also keeps "h1", so the next plan will find the hostname change again.
    EXPECT_EQ(out.value, prior);
  }
  {
    SCOPED_TRACE("delete 404 succeeds");
    server_.Enqueue(TextAnswer(404, "not found"));
    Outcome out = h_->Destroy(kType, prior);
    // A server that is already gone is what the destroy wanted, so not even a warning is given.
    EXPECT_TRUE(out.diags.empty()) << out.DiagText();
  }
}

// Tests the helpers directly, without plugin or service. Both take the first argument unless it is
// null, unknown or blank, and otherwise the second. For "  " and " Agent " the first is blank
// after trimming, so the second is used, giving "agent" from one helper and "Agent" from the
// other. If neither has text, the result is an empty string.
TEST(ServerHelpers, FirstNonEmpty) {
  using tfplugin::String;
  struct Case {
    std::string name;
    String a, b;
    // The lower-casing helper trims as well: " Bastion " becomes "bastion", not " bastion ".
    std::string lower, trim;
  };
  const Case cases[] = {
      {"planned wins", String::Known(" Bastion "), String::Known("agent"), "bastion", "Bastion"},
      {"blank planned falls back", String::Known("  "), String::Known(" Agent "), "agent", "Agent"},
      {"null planned falls back", String::Null(), String::Known("X"), "x", "X"},
      {"unknown planned falls back", String::Unknown(), String::Known("X"), "x", "X"},
      {"fallback null", String::Null(), String::Null(), "", ""},
      {"fallback unknown", String::Known(""), String::Unknown(), "", ""},
      {"fallback blank stays empty", String::Null(), String::Known("   "), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zoderavi::provider::internal::firstNonEmptyLower(c.a, c.b), c.lower);
    EXPECT_EQ(zoderavi::provider::internal::firstNonEmptyTrim(c.a, c.b), c.trim);
  }
  EXPECT_FALSE(zoderavi::provider::internal::stringPtrFromAttr(String::Unknown()).has_value());
  // The padding survives here, so a caller that needs the normal form has to trim the result
  // itself.
  EXPECT_EQ(zoderavi::provider::internal::stringPtrFromAttr(String::Known(" a ")), " a ");
}

}  // namespace
