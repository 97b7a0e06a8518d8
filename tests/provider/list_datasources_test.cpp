// zoderavi_ssh_keys, zoderavi_labels, zoderavi_annotations and zoderavi_taints
// through the plugin protocol against a loopback service.

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"

namespace {

using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Type;
using tfplugin::Value;

// Reads the list data sources of a started provider and compares the returned lists with canned
// answers of a loopback service. SetUp is shared by the test for SSH keys, whose filters are
// applied inside the plugin, and by a parameterised fixture for the key and value kinds, which
// take no filters here. Each read uses up one queued answer, so an Enqueue has to come before
// every ReadData that reaches the service. Empty lists, error statuses and a provider without
// configuration are covered for each kind.
class ListDataSourceTest : public ::testing::Test {
 protected:
  // A null harness stops the test here with the reason in error, before a test body can
  // dereference it.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }

  // Stands before h_ so that it is destroyed after it and outlives the provider that talks to it.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

// The "id" of every item of a read data source, "-" for a null one.
std::vector<std::string> Ids(const Value& state, const std::string& list) {
  std::vector<std::string> out;
  // Kept in a local so that the list lives through the loop even if GetAttr returns a temporary.
  const Value items = state.GetAttr(list);
  for (const Value& item : items.AsList()) {
    const Value id = item.GetAttr("id");
    out.push_back(id.IsNull() ? "-" : id.AsString());
  }
  return out;
}

TEST_F(ListDataSourceTest, SshKeysFilteredHere) {
  // The gaps are what the filters are tried on: key 3 has no name, key 4 has no fingerprint, and
  // the name of key 2 begins with a space.
  const char keys[] =
      R"([{"id":"1","name":"Deploy-Prod","fingerprint":"SHA256:AAA","public_key":"pk1","organization_id":"o",)"
      R"("created_at":"c1","updated_at":"u1"},)"
      R"({"id":"2","name":" staging","fingerprint":"SHA256:bbb"},)"
      R"({"id":"3","fingerprint":"SHA256:ccc"},)"
      R"({"id":"4","name":"prod-backup"}])";
  const Value null = Value::Null(tfplugin::Type::String());
  struct Case {
    std::string name;
    Value nameContains;
    Value fingerprint;
    std::vector<std::string> ids;
  };
  // "PROD" finds "Deploy-Prod" and "prod-backup", so the name match folds case, while "SHA256:aaa"
  // does not find "SHA256:AAA". Two filters must both hold: "prod" passes keys 1 and 4, and the
  // fingerprint leaves key 1. Key 3 has the fingerprint SHA256:ccc but no name, so a name filter
  // drops it.
  const Case cases[] = {
      {"no filters", null, null, {"1", "2", "3", "4"}},
      {"empty filters filter nothing", Str(""), Str(""), {"1", "2", "3", "4"}},
      {"name ignores case", Str("PROD"), null, {"1", "4"}},
      {"needle not trimmed", Str(" st"), null, {"2"}},
      {"fingerprint exact", null, Str("SHA256:AAA"), {"1"}},
      {"fingerprint case counts", null, Str("SHA256:aaa"), {}},
      {"both filters", Str("prod"), Str("SHA256:AAA"), {"1"}},
      {"both filters, no key passes both", Str("prod"), Str("SHA256:ccc"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(JsonAnswer(200, keys));
    const Value config =
        h_->Data("zoderavi_ssh_keys", {{"name_contains", c.nameContains}, {"fingerprint", c.fingerprint}});
    Outcome out = h_->ReadData("zoderavi_ssh_keys", config);
    ASSERT_FALSE(out.HasError()) << out.DiagText();
    // The service is asked the same whatever the filters.
    EXPECT_EQ(server_.Last().method, "GET");
    // There is no query string even with filters set, so the narrowing happens in the plugin after
    // the whole list has arrived.
    EXPECT_EQ(server_.Last().target, "/api/v1/ssh");
    // Matters most for the cases that match nothing: the result has to be a known, empty list.
    EXPECT_TRUE(out.value.GetAttr("keys").IsKnown());
    EXPECT_EQ(Ids(out.value, "keys"), c.ids);
    // The filters come back just as configured: null stays null and "" stays "", neither turned
    // into the other.
    EXPECT_EQ(out.value.GetAttr("name_contains"), c.nameContains);
    EXPECT_EQ(out.value.GetAttr("fingerprint"), c.fingerprint);
  }

  // Items carry the public fields one to one; a missing name stays null.
  server_.Enqueue(JsonAnswer(200, keys));
  Outcome all = h_->ReadData("zoderavi_ssh_keys", h_->Data("zoderavi_ssh_keys", {}));
  ASSERT_FALSE(all.HasError()) << all.DiagText();
  // Held in a named value because items below is a reference into it.
  const Value keyList = all.value.GetAttr("keys");
  const auto& items = keyList.AsList();
  ASSERT_EQ(items.size(), 4u);
  const Type itemType = items[0].type();
  // The first record also sends an organization_id, which has no place among the attributes
  // expected here.
  EXPECT_EQ(items[0], Value::Object(itemType, {{"id", Str("1")},
                                               {"name", Str("Deploy-Prod")},
                                               {"public_key", Str("pk1")},
                                               {"fingerprint", Str("SHA256:AAA")},
                                               {"created_at", Str("c1")},
                                               {"updated_at", Str("u1")}}));
  EXPECT_TRUE(items[2].GetAttr("name").IsNull());

  // For a listing a 404 is a failure with a hint about the base URL, unlike the read of a single
  // object, where it means that the object is gone.
  server_.Enqueue(TextAnswer(404, "nope"));
  Outcome failed = h_->ReadData("zoderavi_ssh_keys", h_->Data("zoderavi_ssh_keys", {}));
  ASSERT_EQ(failed.diags.size(), 1u) << failed.DiagText();
  EXPECT_EQ(failed.diags[0].summary, "List ssh keys failed");
  EXPECT_EQ(failed.diags[0].detail,
            testsupport::WithHint("status=404: 404 Not Found (body=nope)",
                                  testsupport::ListNotFoundHint(server_.BaseUrl() + "/api/v1")));
}

// One row per data source. The effect flag changes what is expected, not what the service answers.
struct Kind {
  std::string type;     // "zoderavi_labels"
  std::string path;     // "/api/v1/labels"
  std::string summary;  // "List labels failed"
  bool effect;          // taints carry "effect"
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.type; }

// The parameter is mixed in through WithParamInterface because the base fixture already derives
// from ::testing::Test; TestWithParam would bring in a second copy of that base.
class KeyValueListTest : public ListDataSourceTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(KeyValueListTest, EveryRecordBecomesAnItem) {
  const Kind& k = GetParam();
  // Each kind gets this same body, "effect" included, so labels and annotations are also shown to
  // leave out a member they do not know.
  server_.Enqueue(JsonAnswer(200, R"([{"value":"a&b","key":"env","id":"1","organization_id":"o","effect":"Whatever",)"
                                  R"("created_at":"c1","updated_at":"u1"},{"id":"2","key":"team"}])"));
  Outcome out = h_->ReadData(k.type, h_->Data(k.type, {}));
  ASSERT_FALSE(out.HasError()) << out.DiagText();
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, k.path);  // no filters, so no query string
  const Value itemList = out.value.GetAttr("items");
  const auto& items = itemList.AsList();
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, Value> first = {{"id", Str("1")},          {"organization_id", Str("o")},
                                        {"created_at", Str("c1")}, {"updated_at", Str("u1")},
                                        {"key", Str("env")},       {"value", Str("a&b")}};
  if (k.effect) {
    // Whatever the service holds, outside the resource's three values too.
    first["effect"] = Str("Whatever");
    first["raw"] = Str(R"({"created_at":"c1","effect":"Whatever","id":"1","key":"env","organization_id":"o",)"
                       R"("updated_at":"u1","value":"a\u0026b"})");
  } else {
    // The effect that was sent is missing here too, so "raw" is not a copy of the answer's text.
    first["raw"] = Str(R"({"created_at":"c1","id":"1","key":"env","organization_id":"o","updated_at":"u1",)"
                       R"("value":"a\u0026b"})");
  }
  EXPECT_EQ(items[0], Value::Object(items[0].type(), first));
  EXPECT_TRUE(items[1].GetAttr("value").IsNull());
  // Members the record lacks are left out of "raw" and not written as null, although the attribute
  // itself is null.
  EXPECT_EQ(items[1].GetAttr("raw"), Str(R"({"id":"2","key":"team"})"));
}

TEST_P(KeyValueListTest, EmptyAnswersGiveAnEmptyKnownList) {
  const Kind& k = GetParam();
  // An empty body counts as no records, the same as "[]", and gives no error.
  for (const char* body : {"", "[]"}) {
    SCOPED_TRACE(std::string("body '") + body + "'");
    server_.Enqueue(JsonAnswer(200, body));
    Outcome out = h_->ReadData(k.type, h_->Data(k.type, {}));
    ASSERT_FALSE(out.HasError()) << out.DiagText();
    const Value items = out.value.GetAttr("items");
    // Fatal, because the next line takes the list out of the value, which makes sense for a known
    // one alone.
    ASSERT_TRUE(items.IsKnown());
    EXPECT_TRUE(items.AsList().empty());
  }
}

TEST_P(KeyValueListTest, ErrorStatusesAreFailures) {
  const Kind& k = GetParam();
  struct Case {
    int status;
    std::string detail;
  };
  // Built inside the test because the hint for 404 quotes the base URL, which is known once the
  // loopback server runs. The 500 case carries no hint.
  const Case cases[] = {
      {404, testsupport::WithHint("status=404: 404 Not Found (body=nope)",
                                  testsupport::ListNotFoundHint(server_.BaseUrl() + "/api/v1"))},
      {403, testsupport::WithHint("status=403: 403 Forbidden (body=nope)", testsupport::ForbiddenHint())},
      {500, "status=500: 500 Internal Server Error (body=nope)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.Enqueue(TextAnswer(c.status, "nope"));
    Outcome out = h_->ReadData(k.type, h_->Data(k.type, {}));
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, k.summary);
    EXPECT_EQ(out.diags[0].detail, c.detail);
  }
}

TEST_P(KeyValueListTest, UnconfiguredClientSendsNothing) {
  const Kind& k = GetParam();
  std::string error;
  // Started without a base URL; the fixture's own harness stays idle, so the count of zero below
  // covers both providers.
  auto bare = ProviderHarness::Start("", &error);
  ASSERT_NE(bare, nullptr) << error;
  Outcome out = bare->ReadData(k.type, bare->Data(k.type, {}));
  ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "Client not configured");
  EXPECT_EQ(out.diags[0].detail, "Provider configuration missing");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The type name ends each test name, as in
// Kinds/KeyValueListTest.ErrorStatusesAreFailures/zoderavi_taints.
INSTANTIATE_TEST_SUITE_P(Kinds, KeyValueListTest,
                         ::testing::Values(Kind{"zoderavi_labels", "/api/v1/labels", "List labels failed", false},
                                           Kind{"zoderavi_annotations", "/api/v1/annotations",
                                                "List annotations failed", false},
                                           Kind{"zoderavi_taints", "/api/v1/taints", "List taints failed", true}),
                         [](const ::testing::TestParamInfo<Kind>& p) { return p.param.type; });

}  // namespace
