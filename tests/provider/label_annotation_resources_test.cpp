// zoderavi_label and zoderavi_annotation through the plugin protocol against a
// loopback service: the life cycle, the 404 rules, failures and empty answers.

#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"

namespace {

using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Value;

// Drives each resource type named at the bottom through a started provider and checks both ends of
// every call: what the service was asked and what came back to the host. A test queues the
// service's answer first, makes the call that uses it up, then reads the recorded request and the
// returned Outcome. In the life cycle each step feeds the next: the created state is planned
// against, the plan is applied, and the imported object is read and then destroyed. The other
// tests start from a hand-built prior state, or from a provider without configuration.
struct Twin {
  std::string type;  // "zoderavi_label"
  std::string path;  // "/api/v1/labels"
  std::string noun;  // "label"
};
// googletest finds this by argument-dependent lookup and prints the type name for a parameter;
// without it the struct would show up as a dump of bytes.
void PrintTo(const Twin& t, std::ostream* os) { *os << t.type; }

// The members are deliberately out of alphabetical order and the value holds a bare "<", so that a
// "raw" copied straight from this text would not equal kRaw.
const char kRecord[] =
    R"({"id":"6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c","organization_id":"0f0e0d0c-0b0a-4909-8807-060504030201",)"
    R"("key":"env","value":"a<b","created_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:06Z"})";
const char kRaw[] = R"({"created_at":"2025-01-02T03:04:05Z","id":"6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c","key":"env",)"
                    R"("organization_id":"0f0e0d0c-0b0a-4909-8807-060504030201","updated_at":"2025-01-02T03:04:06Z",)"
                    R"("value":"a\u003cb"})";
const char kId[] = "6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c";

// googletest builds a new fixture for each test and parameter, so the request count and the queue
// of answers start out empty in each one.
class KeyValueResourceTest : public ::testing::TestWithParam<Twin> {
 protected:
  // The fatal assertion matters: when Start returns null, googletest skips the test body, which
  // would otherwise dereference h_. The reason is left in error.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }

  // Names just the two attributes a user writes; id, the timestamps and "raw" are left for the
  // provider to fill.
  Value Config(const std::string& key, const std::string& value) {
    return h_->Resource(GetParam().type, {{"key", Str(key)}, {"value", Str(value)}});
  }
  // A stored object as the service last described it.
  Value Stored(const std::string& id) {
    return h_->Resource(GetParam().type, {{"id", Str(id)},
                                          {"organization_id", Str("org")},
                                          {"created_at", Str("c")},
                                          {"updated_at", Str("u")},
                                          {"key", Str("env")},
                                          {"value", Str("prod")},
                                          {"raw", Str("{}")}});
  }

  // Declared before h_ because members are destroyed in reverse order: the harness goes first,
  // while the service it was pointed at still exists.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_P(KeyValueResourceTest, LifeCycle) {
  const Twin& t = GetParam();
  // A null of the resource's own type is how the protocol says "no object"; it is what a destroy
  // has to return.
  const Value none = Value::Null(h_->ResourceType(t.type));

  // Create sends both attributes and stores exactly what the service answered.
  server_.Enqueue(JsonAnswer(201, kRecord));
  Outcome created = h_->Create(t.type, Config("env", "a<b"));
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  auto req = server_.Last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, t.path);
  // Compared byte for byte, so it also pins the compact form, the escaped "<" and the newline that
  // ends the body.
  EXPECT_EQ(req.body, "{\"key\":\"env\",\"value\":\"a\\u003cb\"}\n");
  const Value state = created.value;
  EXPECT_EQ(state.GetAttr("id"), Str(kId));
  EXPECT_EQ(state.GetAttr("organization_id"), Str("0f0e0d0c-0b0a-4909-8807-060504030201"));
  EXPECT_EQ(state.GetAttr("key"), Str("env"));
  EXPECT_EQ(state.GetAttr("value"), Str("a<b"));
  EXPECT_EQ(state.GetAttr("created_at"), Str("2025-01-02T03:04:05Z"));
  EXPECT_EQ(state.GetAttr("updated_at"), Str("2025-01-02T03:04:06Z"));
  EXPECT_EQ(state.GetAttr("raw"), Str(kRaw));

  // A plan without change keeps everything and replaces nothing.
  Outcome same = h_->Plan(t.type, state, state, Config("env", "a<b"));
  ASSERT_FALSE(same.HasError()) << same.DiagText();
  // The prior state also serves as the proposed one, so any attribute the plan marked unknown
  // again would show up here as a difference.
  EXPECT_EQ(same.value, state);
  EXPECT_TRUE(same.requires_replace.empty());

  // Changing the key is an in-place update of the same object, with both attributes sent.
  Outcome changePlan =
      h_->Plan(t.type, state, h_->Proposed(t.type, state, Config("team", "a<b")), Config("team", "a<b"));
  ASSERT_FALSE(changePlan.HasError()) << changePlan.DiagText();
  // Empty means that no attribute forces the object to be destroyed and made anew, not even its
  // key.
  EXPECT_TRUE(changePlan.requires_replace.empty());
  EXPECT_EQ(changePlan.value.GetAttr("id"), Str(kId));
  // "raw" mirrors an answer that has not arrived yet, so the plan has to leave it open: a value
  // that is known in the plan may not change during apply.
  EXPECT_TRUE(changePlan.value.GetAttr("raw").IsUnknown());
  server_.Enqueue(JsonAnswer(200, R"({"id":"6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c","key":"team"})"));
  Outcome updated = h_->Apply(t.type, state, changePlan.value, Config("team", "a<b"));
  ASSERT_FALSE(updated.HasError()) << updated.DiagText();
  req = server_.Last();
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.target, t.path + "/" + kId);
  // The value did not change between the two configurations, yet it is sent along with the new
  // key.
  EXPECT_EQ(req.body, "{\"key\":\"team\",\"value\":\"a\\u003cb\"}\n");
  // What the plan knew is stored as planned, even where the answer lacks it
  // (created_at and organization_id keep their prior values); what it left
  // unknown comes from the answer (null when absent); "raw" is the answer.
  EXPECT_EQ(updated.value.GetAttr("key"), Str("team"));
  EXPECT_EQ(updated.value.GetAttr("value"), Str("a<b"));
  EXPECT_EQ(updated.value.GetAttr("created_at"), state.GetAttr("created_at"));
  // The plan left this unknown and the short answer has no updated_at, so it ends as null and does
  // not fall back to the prior time.
  EXPECT_TRUE(updated.value.GetAttr("updated_at").IsNull());
  EXPECT_EQ(updated.value.GetAttr("raw"), Str(R"({"id":"6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c","key":"team"})"));

  // Import writes only the id; the following read fills the rest.
  Outcome imported = h_->Import(t.type, kId);
  ASSERT_FALSE(imported.HasError()) << imported.DiagText();
  // Equality with an object built from the id alone shows that the import made up no other
  // attribute.
  EXPECT_EQ(imported.value, h_->Resource(t.type, {{"id", Str(kId)}}));
  server_.Enqueue(JsonAnswer(200, kRecord));
  Outcome read = h_->Read(t.type, imported.value);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  req = server_.Last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, t.path + "/" + kId);
  // Import and read arrive at the same state as the create did, "raw" included, since both were
  // given kRecord.
  EXPECT_EQ(read.value, state);

  // Destroy.
  server_.Enqueue(TextAnswer(204, ""));
  Outcome destroyed = h_->Destroy(t.type, read.value);
  ASSERT_FALSE(destroyed.HasError()) << destroyed.DiagText();
  req = server_.Last();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.target, t.path + "/" + kId);
  EXPECT_EQ(destroyed.value, none);
  // The four are POST, PATCH, GET and DELETE; the two plans asked nothing either.
  EXPECT_EQ(server_.RequestCount(), 4u);  // import asks nothing
}

// A 404 means the object is already gone. Read and delete take that as an ordinary result, while
// an update ends in an error because there is no new state to hand back.
TEST_P(KeyValueResourceTest, NotFoundDropsTheObject) {
  const Twin& t = GetParam();
  const Value none = Value::Null(h_->ResourceType(t.type));

  SCOPED_TRACE("read");
  server_.Enqueue(TextAnswer(404, "not found"));
  Outcome read = h_->Read(t.type, Stored("gone"));
  // Stricter than HasError: not even a warning may accompany the dropped object.
  EXPECT_TRUE(read.diags.empty()) << read.DiagText();
  EXPECT_EQ(read.value, none);

  SCOPED_TRACE("delete");
  server_.Enqueue(TextAnswer(404, "not found"));
  Outcome destroyed = h_->Destroy(t.type, Stored("gone"));
  EXPECT_TRUE(destroyed.diags.empty()) << destroyed.DiagText();

  SCOPED_TRACE("update");
  server_.Enqueue(TextAnswer(404, "not found"));
  Value prior = Stored("gone");
  // Planning sends no request, so the 404 queued above is still waiting when Apply sends its
  // PATCH.
  Outcome plan = h_->Plan(t.type, prior, h_->Proposed(t.type, prior, Config("env", "dev")), Config("env", "dev"));
  ASSERT_FALSE(plan.HasError()) << plan.DiagText();
  Outcome updated = h_->Apply(t.type, prior, plan.value, Config("env", "dev"));
  // The resource itself reports nothing; the framework notices the missing state.
  ASSERT_EQ(updated.diags.size(), 1u) << updated.DiagText();
  EXPECT_EQ(updated.diags[0].summary, "Missing Resource State After Update");
  EXPECT_EQ(server_.Last().method, "PATCH");
  EXPECT_EQ(server_.Last().body, "{\"key\":\"env\",\"value\":\"dev\"}\n");
}

TEST_P(KeyValueResourceTest, ReadWithoutIdDropsWithoutRequest) {
  const Twin& t = GetParam();
  // Null and the empty string both count as "no id". Neither may reach the service, where the path
  // would end without naming an object.
  for (const Value& id : {Value::Null(tfplugin::Type::String()), Str("")}) {
    SCOPED_TRACE(id.DebugString());
    Value state = h_->Resource(t.type, {{"id", id}, {"key", Str("env")}, {"value", Str("prod")}});
    Outcome read = h_->Read(t.type, state);
    EXPECT_TRUE(read.diags.empty()) << read.DiagText();
    EXPECT_EQ(read.value, Value::Null(h_->ResourceType(t.type)));
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_P(KeyValueResourceTest, FailuresCarryTheAnswer) {
  const Twin& t = GetParam();
  // The name selects the call below, and the verb opens the expected summary, as in "Create label
  // failed".
  struct Case {
    std::string name;
    int status;
    std::string verb;
  };
  const Case cases[] = {
      {"create", 500, "Create"}, {"read", 403, "Read"}, {"update", 400, "Update"}, {"delete", 500, "Delete"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(TextAnswer(c.status, "boom"));
    Outcome out;
    Value prior = Stored(kId);
    if (c.name == "create") out = h_->Create(t.type, Config("env", "prod"));
    if (c.name == "read") out = h_->Read(t.type, prior);
    if (c.name == "update") out = h_->Change(t.type, prior, Config("env", "dev"));
    if (c.name == "delete") out = h_->Destroy(t.type, prior);
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, c.verb + " " + t.noun + " failed");
    // For the create case this gives "status=500: 500 Internal Server Error (body=boom)". The last
    // arm stands for 400, so a new status in the table needs an arm of its own.
    const std::string text = "status=" + std::to_string(c.status) + ": " + std::to_string(c.status) + " " +
                             (c.status == 500   ? "Internal Server Error"
                              : c.status == 403 ? "Forbidden"
                                                : "Bad Request") +
                             " (body=boom)";
    // A refusal for the organisation says which one is in use.
    EXPECT_EQ(out.diags[0].detail, c.status == 403 ? testsupport::WithHint(text, testsupport::ForbiddenHint()) : text);
    // No attribute is blamed, since the failure concerns the whole call and not one configured
    // value.
    EXPECT_TRUE(out.diags[0].attribute.empty());
    if (c.name == "update") {
      // A failed update must hand back the prior state; the planned value still has unknowns,
      // which may not be stored.
      EXPECT_EQ(out.value, prior);  // not the plan with its unknowns
    }
  }
}

TEST_P(KeyValueResourceTest, AnswerWithoutRecordStoresNothing) {
  const Twin& t = GetParam();
  const Value prior = Stored(kId);
  // The list holds plain character pointers; copying each into a std::string makes the comparisons
  // below compare text, not addresses.
  for (const std::string verb : {"Create", "Read", "Update"}) {
    SCOPED_TRACE(verb);
    // A success status with an empty body: the status check passes, so the missing record has to
    // be noticed separately.
    server_.Enqueue(JsonAnswer(200, ""));
    Outcome out;
    if (verb == "Create") out = h_->Create(t.type, Config("env", "prod"));
    if (verb == "Read") out = h_->Read(t.type, prior);
    if (verb == "Update") out = h_->Change(t.type, prior, Config("env", "dev"));
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, verb + " " + t.noun + " failed");
    EXPECT_EQ(out.diags[0].detail, "the service returned no " + t.noun + " record");
    // The host keeps the prior state after an error.
    if (verb == "Create") {
      EXPECT_TRUE(out.value.IsNull());
    }
    if (verb == "Read") {
      EXPECT_EQ(out.value, prior);
    }
  }
}

TEST_P(KeyValueResourceTest, UnconfiguredClientSendsNothing) {
  const Twin& t = GetParam();
  std::string error;
  // An empty base URL starts a provider that has no client. The configuration is built through
  // this same harness and not through h_.
  auto bare = ProviderHarness::Start("", &error);
  ASSERT_NE(bare, nullptr) << error;
  Outcome out = bare->Create(t.type, bare->Resource(t.type, {{"key", Str("env")}, {"value", Str("prod")}}));
  ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "Client not configured");
  EXPECT_EQ(out.diags[0].detail, "Provider configuration missing");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The noun becomes the end of the test name, as in Twins/KeyValueResourceTest.LifeCycle/label, so
// it must be unique and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Twins, KeyValueResourceTest,
                         ::testing::Values(Twin{"zoderavi_label", "/api/v1/labels", "label"},
                                           Twin{"zoderavi_annotation", "/api/v1/annotations", "annotation"}),
                         [](const ::testing::TestParamInfo<Twin>& p) { return p.param.noun; });

}  // namespace
