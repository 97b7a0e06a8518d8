// zoderavi_taint through the plugin protocol against a loopback service.

#include <memory>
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

// Runs the zoderavi_taint resource through plugin calls against a scripted server, checking both
// the resulting state and the requests sent. In contrast to an ssh key, a taint can be updated in
// place, so the life cycle includes a PATCH built from a planned state. The tests also follow the
// raw attribute, which holds the service's answer as JSON with sorted keys. Answers are queued
// before the call that uses them, and the request counts show which steps stay local.
constexpr char kType[] = "zoderavi_taint";
constexpr char kId[] = "3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f";
// The keys are out of order on purpose. If they were already sorted, the comparison with kRaw
// could not tell a rewritten answer from a copied one.
const char kRecord[] =
    R"({"value":"true","updated_at":"u1","organization_id":"org-1","key":"dedicated","id":"3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f",)"
    R"("effect":"NoSchedule","created_at":"c1"})";
// The same members as kRecord, in alphabetical order and without spaces, which is the form the raw
// attribute must have.
const char kRaw[] =
    R"({"created_at":"c1","effect":"NoSchedule","id":"3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f","key":"dedicated",)"
    R"("organization_id":"org-1","updated_at":"u1","value":"true"})";

// Every test gets a new server and plugin, so the request counts in the tests start from zero.
class TaintResourceTest : public ::testing::Test {
 protected:
  // If the plugin does not start, the fatal assertion keeps the test body from using a null h_.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  // Only the effect varies between configurations, so a difference in a plan or a request body
  // comes from it alone.
  Value Config(const std::string& effect) {
    return h_->Resource(kType, {{"key", Str("dedicated")}, {"value", Str("true")}, {"effect", Str(effect)}});
  }

  // Declared first and so destroyed last, which keeps the server alive while the plugin shuts
  // down.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_F(TaintResourceTest, LifeCycle) {
  server_.Enqueue(JsonAnswer(201, kRecord));
  Outcome created = h_->Create(kType, Config("NoSchedule"));
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  EXPECT_EQ(server_.Last().method, "POST");
  EXPECT_EQ(server_.Last().target, "/api/v1/taints");
  // The body holds just the three configurable attributes, sorted by name and followed by a
  // newline.
  EXPECT_EQ(server_.Last().body, R"({"effect":"NoSchedule","key":"dedicated","value":"true"})"
                                 "\n");
  const Value state = created.value;
  // Computed attributes come from the answer. Its organization_id is stored here, and raw has the
  // whole record with its keys reordered.
  EXPECT_EQ(state, h_->Resource(kType, {{"id", Str(kId)},
                                        {"organization_id", Str("org-1")},
                                        {"created_at", Str("c1")},
                                        {"updated_at", Str("u1")},
                                        {"key", Str("dedicated")},
                                        {"value", Str("true")},
                                        {"effect", Str("NoSchedule")},
                                        {"raw", Str(kRaw)}}));

  // With equal prior and proposed states the plan must not mark updated_at or raw as unknown;
  // otherwise an unchanged taint would show a change on each run.
  Outcome same = h_->Plan(kType, state, state, Config("NoSchedule"));
  ASSERT_FALSE(same.HasError()) << same.DiagText();
  EXPECT_EQ(same.value, state);
  EXPECT_TRUE(same.requires_replace.empty());

  // Changing only the effect updates in place and sends all three attributes.
  Outcome plan = h_->Plan(kType, state, h_->Proposed(kType, state, Config("NoExecute")), Config("NoExecute"));
  ASSERT_FALSE(plan.HasError()) << plan.DiagText();
  // An effect can change without replacement, and the id stays known in the plan, which the PATCH
  // target below relies on.
  EXPECT_TRUE(plan.requires_replace.empty());
  EXPECT_EQ(plan.value.GetAttr("id"), Str(kId));
  server_.Enqueue(JsonAnswer(200, R"({"id":"3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f","key":"dedicated","value":"true",)"
                                  R"("effect":"NoExecute"})"));
  // The planned state goes back exactly as the plugin returned it, including values that it may
  // have left unknown for the apply to settle.
  Outcome updated = h_->Apply(kType, state, plan.value, Config("NoExecute"));
  ASSERT_FALSE(updated.HasError()) << updated.DiagText();
  EXPECT_EQ(server_.Last().method, "PATCH");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/taints/") + kId);
  EXPECT_EQ(server_.Last().body, R"({"effect":"NoExecute","key":"dedicated","value":"true"})"
                                 "\n");
  EXPECT_EQ(updated.value.GetAttr("effect"), Str("NoExecute"));
  // The answer lacks the organisation, which the plan kept from the prior state.
  EXPECT_EQ(updated.value.GetAttr("organization_id"), state.GetAttr("organization_id"));

  // An effect changed elsewhere is stored as received.
  server_.Enqueue(JsonAnswer(200, R"({"id":"3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f","effect":"Sometimes"})"));
  // "Sometimes" is a value the validator would refuse in a configuration. The read must still
  // accept it, so that the state shows what the service has and the next plan can correct it.
  Outcome read = h_->Read(kType, updated.value);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/taints/") + kId);
  EXPECT_EQ(read.value.GetAttr("effect"), Str("Sometimes"));
  // raw is rebuilt from this answer alone, so it shrinks to the two members received and keeps
  // nothing of the earlier record.
  EXPECT_EQ(read.value.GetAttr("raw"), Str(R"({"effect":"Sometimes","id":"3b9d1f2e-4c5a-4d6e-9f70-8a1b2c3d4e5f"})"));

  Outcome imported = h_->Import(kType, kId);
  ASSERT_FALSE(imported.HasError()) << imported.DiagText();
  // The import fills in just the id and sends no request, as the count at the end confirms.
  EXPECT_EQ(imported.value, h_->Resource(kType, {{"id", Str(kId)}}));

  server_.Enqueue(TextAnswer(404, "gone"));
  Outcome destroyed = h_->Destroy(kType, read.value);
  EXPECT_TRUE(destroyed.diags.empty()) << destroyed.DiagText();
  EXPECT_EQ(server_.Last().method, "DELETE");
  // One POST, PATCH, GET and DELETE each.
  EXPECT_EQ(server_.RequestCount(), 4u);
}

// The match is exact: "noschedule" fails on case alone, and the empty string is refused here,
// although the ssh key's type accepts it.
TEST_F(TaintResourceTest, EffectIsOneOfThreeExactly) {
  struct Case {
    std::string effect;
    bool ok;
  };
  const Case cases[] = {
      {"NoSchedule", true}, {"NoExecute", true}, {"PreferNoSchedule", true}, {"noschedule", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("effect \"" + c.effect + "\"");
    Outcome out = h_->ValidateResource(kType, Config(c.effect));
    // Accepted values must produce no diagnostics, warnings included; the checks below are for
    // refused values.
    if (c.ok) {
      EXPECT_TRUE(out.diags.empty()) << out.DiagText();
      continue;
    }
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, "Invalid Attribute Value Match");
    EXPECT_EQ(out.diags[0].detail,
              "Attribute effect value must be one of: [\"NoSchedule\" \"NoExecute\" "
              "\"PreferNoSchedule\"], got: \"" +
                  c.effect + "\"");
    EXPECT_EQ(out.diags[0].attribute, "effect");
  }
  // Validation works without the service, so even the accepted cases send nothing.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(TaintResourceTest, NotFoundAndEmptyAnswers) {
  // Short made-up values suffice, since the calls below depend on the id and on the scripted
  // status rather than on these texts.
  const Value prior = h_->Resource(kType, {{"id", Str(kId)},
                                           {"key", Str("k")},
                                           {"value", Str("v")},
                                           {"effect", Str("NoSchedule")},
                                           {"organization_id", Str("o")},
                                           {"created_at", Str("c")},
                                           {"updated_at", Str("u")},
                                           {"raw", Str("{}")}});
  {
    SCOPED_TRACE("read 404 drops the taint");
    server_.Enqueue(TextAnswer(404, "not found"));
    Outcome read = h_->Read(kType, prior);
    // A taint that is gone is no error for a read: the null state is the whole report.
    EXPECT_TRUE(read.diags.empty()) << read.DiagText();
    EXPECT_TRUE(read.value.IsNull());
  }
  {
    SCOPED_TRACE("update 404 drops the taint; the framework reports the missing state");
    server_.Enqueue(TextAnswer(404, "not found"));
    // The 404 leaves the update without a state to return. In contrast to a read or a destroy,
    // this must surface as an error, because the planned change did not happen.
    Outcome updated = h_->Change(kType, prior, Config("PreferNoSchedule"));
    ASSERT_EQ(updated.diags.size(), 1u) << updated.DiagText();
    EXPECT_EQ(updated.diags[0].summary, "Missing Resource State After Update");
  }
  {
    SCOPED_TRACE("create without a record");
    // The 201 status alone is not enough: without a body there is no id to store, so the create
    // fails.
    server_.Enqueue(JsonAnswer(201, ""));
    Outcome created = h_->Create(kType, Config("NoSchedule"));
    ASSERT_EQ(created.diags.size(), 1u) << created.DiagText();
    EXPECT_EQ(created.diags[0].summary, "Create taint failed");
    EXPECT_EQ(created.diags[0].detail, "the service returned no taint record");
  }
  {
    SCOPED_TRACE("delete failure");
    // A 403 leaves the taint in place, so the destroy must fail; the expected detail joins the
    // status text with the hint for forbidden requests.
    server_.Enqueue(TextAnswer(403, "forbidden"));
    Outcome destroyed = h_->Destroy(kType, prior);
    ASSERT_EQ(destroyed.diags.size(), 1u) << destroyed.DiagText();
    EXPECT_EQ(destroyed.diags[0].summary, "Delete taint failed");
    EXPECT_EQ(destroyed.diags[0].detail,
              testsupport::WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint()));
  }
}

}  // namespace
