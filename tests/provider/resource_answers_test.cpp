// Every managed resource through the plugin protocol against a loopback
// service whose answers differ from the plan: an apply stores what it planned
// (the host refuses anything else) and the next refresh shows the service's
// values. Answers that are not the object's record (an empty object, another
// JSON shape, an XML or HTML page, a record without an id, or a record of
// another object) never become state: each is an error naming the operation,
// and the host keeps what it had.

#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/tfplugin_printers.h"

namespace {

using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::ScriptedResponse;
using testsupport::Str;
using tfplugin::Value;

constexpr char kId[] = "6f1c2a3b-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr char kOtherId[] = "0a0b0c0d-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr char kKey[] = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

struct Kind {
  std::string type;
  std::string noun;
  bool updates;                         // the SSH key is never updated in place
  std::map<std::string, Value> config;  // a valid configuration
  std::map<std::string, Value> change;  // over the configuration: an in-place update
  std::string fields;                   // JSON members of a record, without the id
};

std::vector<Kind> Kinds() {
  return {
      {"zoderavi_server",
       "server",
       true,
       {{"hostname", Str("h1")},
        {"private_ip_address", Str("10.0.0.1")},
        {"role", Str("agent")},
        {"ssh_key_id", Str(kKey)},
        {"ssh_user", Str("ubuntu")}},
       {{"hostname", Str("h2")}},
       R"("hostname":"h1","private_ip_address":"10.0.0.1","role":"agent","ssh_user":"ubuntu","status":"ready")"},
      {"zoderavi_ssh_key",
       "ssh key",
       false,
       {{"name", Str("deploy")}, {"comment", Str("ci")}},
       {},
       R"("name":"deploy")"},
      {"zoderavi_label",
       "label",
       true,
       {{"key", Str("env")}, {"value", Str("dev")}},
       {{"value", Str("prod")}},
       R"("key":"env","value":"dev")"},
      {"zoderavi_annotation",
       "annotation",
       true,
       {{"key", Str("env")}, {"value", Str("dev")}},
       {{"value", Str("prod")}},
       R"("key":"env","value":"dev")"},
      {"zoderavi_taint",
       "taint",
       true,
       {{"key", Str("gpu")}, {"value", Str("1")}, {"effect", Str("NoSchedule")}},
       {{"effect", Str("NoExecute")}},
       R"("key":"gpu","value":"1","effect":"NoSchedule")"},
  };
}

void PrintTo(const Kind& k, std::ostream* os) { *os << k.type; }

ScriptedResponse Answer(int status, std::string type, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(type)}};
  r.body = std::move(body);
  return r;
}

class ResourceAnswersTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  Value Config(const std::map<std::string, Value>& over = {}) {
    std::map<std::string, Value> all = GetParam().config;
    for (const auto& [k, v] : over) all[k] = v;
    return h_->Resource(GetParam().type, all);
  }
  // The object as the state holds it after a create answered with its record.
  Value Stored() {
    server_.Enqueue(JsonAnswer(201, Record(kId)));
    Outcome created = h_->Create(GetParam().type, Config());
    EXPECT_FALSE(created.HasError()) << created.DiagText();
    return created.value;
  }
  std::string Record(const std::string& id) { return "{\"id\":\"" + id + "\"," + GetParam().fields + "}"; }

  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_P(ResourceAnswersTest, NeverBecomeState) {
  const Kind& k = GetParam();
  const Value prior = Stored();
  ASSERT_FALSE(prior.IsNull());
  const std::string noRecord = "the service returned no " + k.noun + " record";
  const std::string noId = "the service returned a " + k.noun + " record without an id";
  const std::string otherId = "the service returned the " + k.noun + " record \"" + std::string(kOtherId) +
                              "\" where \"" + kId + "\" was asked for";
  struct Case {
    std::string name;
    ScriptedResponse answer;
    std::string detail;  // empty: the client library's decoding error, with the answer
    bool onCreate = true;
  };
  const std::vector<Case> cases = {
      {"empty body", JsonAnswer(200, ""), noRecord},
      {"empty object", JsonAnswer(200, "{}"), noRecord},
      {"JSON null", JsonAnswer(200, "null"), noRecord},
      {"a wrapped record", JsonAnswer(200, "{\"data\":" + Record(kId) + "}"), noRecord},
      {"a list of records", JsonAnswer(200, "[" + Record(kId) + "]"), ""},
      {"a string", JsonAnswer(200, "\"ok\""), ""},
      {"an XML page", Answer(200, "application/xml", "<?xml version=\"1.0\"?><status>ok</status>"), ""},
      {"an XML record without an id", Answer(200, "application/xml", "<record><created_at>c</created_at></record>"),
       noId},
      {"an HTML page", Answer(200, "text/html", "<html><body>Sign in</body></html>"), ""},
      {"an HTML page called JSON", Answer(200, "application/json", "<html><body>Sign in</body></html>"), ""},
      {"a record without an id", JsonAnswer(200, "{" + k.fields + "}"), noId},
      {"a record with an empty id", JsonAnswer(200, "{\"id\":\"\"," + k.fields + "}"), noId},
      {"the record of another object", JsonAnswer(200, Record(kOtherId)), otherId, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto check = [&](const Outcome& out, const std::string& verb, const Value& kept) {
      SCOPED_TRACE(verb);
      EXPECT_TRUE(out.failure.empty()) << out.failure;
      ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
      EXPECT_TRUE(out.diags[0].error);
      EXPECT_EQ(out.diags[0].summary, verb + " " + k.noun + " failed");
      if (!c.detail.empty()) {
        EXPECT_EQ(out.diags[0].detail, c.detail);
      } else {
        EXPECT_EQ(out.diags[0].detail.rfind("status=200: 200 OK (body=", 0), 0u) << out.diags[0].detail;
      }
      EXPECT_EQ(out.value, kept);
    };
    if (c.onCreate) {
      server_.Enqueue(c.answer);
      check(h_->Create(k.type, Config()), "Create", Value::Null(h_->ResourceType(k.type)));
    }
    server_.Enqueue(c.answer);
    check(h_->Read(k.type, prior), "Read", prior);
    if (k.updates) {
      server_.Enqueue(c.answer);
      check(h_->Change(k.type, prior, Config(k.change)), "Update", prior);
    }
  }
}

TEST_P(ResourceAnswersTest, AnApplyStoresThePlanAndTheRefreshTheService) {
  const Kind& k = GetParam();
  // The service answers with the id and nothing else of what was configured.
  const std::string bare = std::string(R"({"created_at":"c9","id":")") + kId + R"("})";
  server_.Enqueue(JsonAnswer(201, bare));
  const Value config = Config();
  Outcome created = h_->Create(k.type, config);  // the harness applies the host's checks
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  for (const auto& [name, value] : k.config) EXPECT_EQ(created.value.GetAttr(name), value) << name;
  EXPECT_EQ(created.value.GetAttr("id"), Str(kId));
  EXPECT_EQ(created.value.GetAttr("created_at"), Str("c9"));
  if (k.type != "zoderavi_ssh_key") {
    EXPECT_EQ(created.value.GetAttr("raw"), Str(bare));
  }

  // The refresh shows what the service holds, so the next plan shows the difference.
  server_.Enqueue(JsonAnswer(200, bare));
  Outcome read = h_->Read(k.type, created.value);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  const std::string shown = k.type == "zoderavi_server" ? "hostname" : k.type == "zoderavi_ssh_key" ? "name" : "key";
  EXPECT_TRUE(read.value.GetAttr(shown).IsNull());
  Outcome plan = h_->Plan(k.type, read.value, h_->Proposed(k.type, read.value, config), config);
  ASSERT_FALSE(plan.HasError()) << plan.DiagText();
  EXPECT_EQ(plan.value.GetAttr(shown), config.GetAttr(shown));
  EXPECT_NE(plan.value, read.value);

  if (!k.updates) return;
  // An update answered with other values than planned still stores the plan.
  server_.Enqueue(JsonAnswer(200, Record(kId)));
  const Value changed = Config(k.change);
  Outcome updated = h_->Change(k.type, created.value, changed);
  ASSERT_FALSE(updated.HasError()) << updated.DiagText();
  for (const auto& [name, value] : k.change) EXPECT_EQ(updated.value.GetAttr(name), value) << name;
  // What the plan left unknown comes from this answer, which has no
  // updated_at; created_at, which no update changes, was planned as it was.
  EXPECT_TRUE(updated.value.GetAttr("updated_at").IsNull());
  EXPECT_EQ(updated.value.GetAttr("created_at"), Str("c9"));
  EXPECT_EQ(updated.value.GetAttr("raw").AsString().find("created_at"), std::string::npos);
}

TEST_P(ResourceAnswersTest, TheSameIdInOtherLettersIsTheRecord) {
  const Kind& k = GetParam();
  const Value prior = Stored();
  std::string upper = kId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server_.Enqueue(JsonAnswer(200, Record(upper)));
  Outcome read = h_->Read(k.type, prior);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  // A refresh shows the service as it is; the SSH key keeps its id as the state has it.
  EXPECT_EQ(read.value.GetAttr("id"), Str(k.type == "zoderavi_ssh_key" ? kId : upper));
}

INSTANTIATE_TEST_SUITE_P(Resources, ResourceAnswersTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                           return p.param.type.substr(std::string("zoderavi_").size());
                         });

}  // namespace
