// What a configuration says, through the plugin protocol against a loopback
// service, one table per rule: a required value set to null is refused; an
// apply sends the plan, never the raw configuration (which ignore_changes does
// not reach); empty and absent are one value; identifiers ignore letter case;
// an answer that differs from the plan draws a warning; an update plans as
// unknown only what it may change; failures carry a hint where the cause is
// clear; the provider warns about settings that cannot work and names itself.

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tfplugin_printers.h"
#include "tests/support/tls_fixtures.h"

namespace {

using testsupport::EphemeralOutcome;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Type;
using tfplugin::Value;

constexpr char kServer[] = "zoderavi_server";
constexpr char kSsh[] = "zoderavi_ssh_key";
constexpr char kLabel[] = "zoderavi_label";
constexpr char kAnnotation[] = "zoderavi_annotation";
constexpr char kTaint[] = "zoderavi_taint";
constexpr char kKeyPrivate[] = "zoderavi_ssh_key_private";
// The id that Stored gives to each object. Tests compare against it to see that an object was kept
// and not made anew.
constexpr char kId[] = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr char kKey[] = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
// The same identifier as kKey, with its letters in capitals. Keep the two in step: the letter case
// tests rely on case being the one difference between them.
constexpr char kKeyUpper[] = "1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F";

// Null and unknown values carry a type here, and both helpers make strings. A number such as bits
// needs its own typed null, as Stored does.
Value Null() { return Value::Null(Type::String()); }
Value Unknown() { return Value::Unknown(Type::String()); }
using Attrs = std::map<std::string, Value>;

// Lays one set of attributes over another: on a shared name `over` wins, and names missing from
// the base are added. The base is taken by value, so callers can move a map in and the original of
// a copied one stays as it was.
Attrs Over(Attrs base, const Attrs& over) {
  for (const auto& [k, v] : over) base[k] = v;
  return base;
}

// Quotes a string for a JSON body. It escapes quotes and backslashes and nothing else, so test
// values must not hold control characters such as newlines.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class ConfigurationRulesTest : public ::testing::Test {
 protected:
  // Starts a new plugin for each test, already pointed at that test's own loopback server. A
  // failed start ends the test here, before a body could use the null harness.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(Addr(), &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  std::string Addr() const { return server_.BaseUrl() + "/api/v1"; }

  // The configured attributes of a type, changed by `over`.
  Value Config(const std::string& type, const Attrs& over = {}) const {
    // These attributes are valid as they stand, so a test names just what it changes. A type
    // missing from this table makes at() throw, so a new resource type needs an entry here first.
    static const std::map<std::string, Attrs> kBase = {
        {kServer,
         {{"hostname", Str("h1")},
          {"private_ip_address", Str("10.0.0.1")},
          {"role", Str("agent")},
          {"ssh_key_id", Str(kKey)},
          {"ssh_user", Str("ubuntu")}}},
        {kSsh, {{"name", Str("deploy")}, {"comment", Str("ci")}, {"type", Str("ed25519")}}},
        {kLabel, {{"key", Str("env")}, {"value", Str("prod")}}},
        {kAnnotation, {{"key", Str("env")}, {"value", Str("prod")}}},
        {kTaint, {{"key", Str("gpu")}, {"value", Str("true")}, {"effect", Str("NoSchedule")}}},
    };
    return h_->Resource(type, Over(kBase.at(type), over));
  }
  // The object in state after a create, changed by `over`.
  Value Stored(const std::string& type, const Attrs& over = {}) const {
    // Starts from the full configured object, whose unset attributes are null, and turns null
    // strings into empty ones, the form the state has after a create. Computed values come next
    // and `over` last, so a test can still put a null back, as the address row in
    // EmptyAndAbsentAreOneValue does.
    Attrs all = Config(type).AsObject();
    for (auto& [k, v] : all) {
      if (v.IsNull() && v.type().kind() == Type::Kind::kString) v = Str("");
    }
    all = Over(std::move(all), {{"id", Str(kId)}, {"created_at", Str("c1")}, {"updated_at", Str("u1")}});
    // Only an SSH key has these four attributes; the other types have organization_id and raw
    // instead. The private key goes back to null here, because the loop above had made it an empty
    // string.
    if (type == kSsh) {
      all = Over(std::move(all), {{"bits", Value::Null(Type::Number())},
                                  {"public_key", Str("ssh-ed25519 AAAA")},
                                  {"fingerprint", Str("SHA256:abc")},
                                  {"private_key_pem", Null()}});
    } else {
      all = Over(std::move(all), {{"organization_id", Str(testsupport::kHarnessOrgID)}, {"raw", Str("{}")}});
    }
    if (type == kServer) all = Over(std::move(all), {{"public_ip_address", Str("1.2.3.4")}, {"status", Str("ready")}});
    return h_->Resource(type, Over(std::move(all), over));
  }
  // The service's record of an object: its known strings, changed by `over`
  // (a null leaves the member out). What the service does not report of a key
  // (comment, type, size) and "raw" stay out.
  static std::string RecordOf(const Value& object, const Attrs& over = {}) {
    // Builds the JSON object by hand. The attributes come from a sorted map, so the member order
    // is fixed; the first member written brings the opening brace and later ones a comma. With no
    // member left the result is an empty object.
    std::string out;
    for (const auto& [k, v] : Over(object.AsObject(), over)) {
      if (!v.IsKnown() || v.type().kind() != Type::Kind::kString) continue;
      if (k == "raw" || k == "comment" || k == "type" || k == "private_key_pem") continue;
      out += (out.empty() ? "{" : ",") + JsonString(k) + ":" + JsonString(v.AsString());
    }
    return out.empty() ? "{}" : out + "}";
  }
  // The attributes a configuration sets.
  static Attrs Configured(const Value& config) {
    // Drops nulls and keeps everything else, including empty strings and unknown values, since a
    // configuration does set those.
    Attrs set;
    for (const auto& [k, v] : config.AsObject()) {
      if (!v.IsNull()) set.emplace(k, v);
    }
    return set;
  }

  // Declared before the harness on purpose: members are destroyed in reverse order, so the plugin
  // goes away first and its server outlives it. SetUp also needs the server's address to start the
  // plugin.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

// The warnings among the diagnostics, by attribute.
std::map<std::string, std::string> Warnings(const Outcome& out) {
  // Errors are skipped, so tests check for them separately. The map holds one text per attribute,
  // and a second warning on the same attribute would replace the first.
  std::map<std::string, std::string> w;
  for (const auto& d : out.diags) {
    if (!d.error) w[d.attribute] = d.summary + ": " + d.detail;
  }
  return w;
}

TEST_F(ConfigurationRulesTest, ARequiredValueSetToNullIsRefusedBeforeAnythingIsSent) {
  // A null of the whole resource type means "no object". As the prior state it turns a plan or an
  // apply into a create.
  const Value none = Value::Null(h_->ResourceType(kLabel));
  struct Row {
    std::string name;
    std::function<Outcome()> run;
    std::string attribute;  // empty: accepted
  };
  const Row rows[] = {
      {"validate: a server's hostname",
       [&] {
         return h_->ValidateResource(kServer, Config(kServer, {{"hostname", Null()}}));
       },
       "hostname"},
      {"validate: an ssh key's comment",
       [&] {
         return h_->ValidateResource(kSsh, Config(kSsh, {{"comment", Null()}}));
       },
       "comment"},
      {"validate: a label's value",
       [&] {
         return h_->ValidateResource(kLabel, Config(kLabel, {{"value", Null()}}));
       },
       "value"},
      {"validate: an annotation's key",
       [&] {
         return h_->ValidateResource(kAnnotation, Config(kAnnotation, {{"key", Null()}}));
       },
       "key"},
      {"validate: a taint's effect",
       [&] {
         return h_->ValidateResource(kTaint, Config(kTaint, {{"effect", Null()}}));
       },
       "effect"},
      {"validate: the private key's id",
       [&] {
         Outcome out = h_->ValidateEphemeral(kKeyPrivate, h_->Ephemeral(kKeyPrivate, {{"id", Null()}}));
         return out;
       },
       "id"},
      {"plan: a create",
       [&] {
         // For a create there is no prior state to merge, so the configuration itself also serves
         // as the proposed state.
         const Value config = Config(kLabel, {{"value", Null()}});
         return h_->Plan(kLabel, none, config, config);
       },
       "value"},
      {"plan: an update",
       [&] {
         const Value prior = Stored(kServer);
         // An update does not excuse the null: the prior state still holds "ubuntu" for ssh_user,
         // and the plan must refuse rather than fall back to it.
         const Value config = Config(kServer, {{"ssh_user", Null()}});
         return h_->Plan(kServer, prior, h_->Proposed(kServer, prior, config), config);
       },
       "ssh_user"},
      {"apply: a create whose value was unknown when planning",
       [&] {
         // Planning with an unknown key succeeds because nothing can be judged yet. The value
         // turns out to be null only at apply, so the check has to run there again.
         const Value planning = Config(kTaint, {{"key", Unknown()}});
         const Value planned = h_->Plan(kTaint, Value::Null(h_->ResourceType(kTaint)), planning, planning).value;
         return h_->Apply(kTaint, Value::Null(h_->ResourceType(kTaint)), planned, Config(kTaint, {{"key", Null()}}));
       },
       "key"},
      {"apply: an update whose value was unknown when planning",
       [&] {
         const Value prior = Stored(kServer);
         const Value planning = Config(kServer, {{"hostname", Unknown()}});
         // The proposed state has to be built from the planning configuration, with the hostname
         // still unknown. The null comes in only with the configuration given to Apply.
         const Value planned = h_->Plan(kServer, prior, h_->Proposed(kServer, prior, planning), planning).value;
         return h_->Apply(kServer, prior, planned, Config(kServer, {{"hostname", Null()}}));
       },
       "hostname"},
      {"open: the private key",
       [&] {
         EphemeralOutcome out = h_->OpenEphemeral(kKeyPrivate, h_->Ephemeral(kKeyPrivate, {{"id", Null()}}));
         // Besides the diagnostic, a refused open must not return a result. This is checked here
         // because the cast to Outcome on the next line drops that field.
         EXPECT_FALSE(out.has_result);
         return static_cast<Outcome>(out);
       },
       "id"},
      {"validate: a value unknown until planning is not judged",
       [&] {
         return h_->ValidateResource(kLabel, Config(kLabel, {{"value", Unknown()}}));
       },
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row runs inside a lambda that is called at once. A failed ASSERT returns from the lambda
    // alone, so the remaining rows still run, and the trace above names the row that failed. The
    // other tables in these tests use the same pattern.
    [&] {
      Outcome out = row.run();
      // A refusal has to arrive as a diagnostic. Text in `failure` would mean that the call itself
      // went wrong.
      EXPECT_TRUE(out.failure.empty()) << out.failure;
      if (row.attribute.empty()) {
        EXPECT_TRUE(out.diags.empty()) << out.DiagText();
        return;
      }
      ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
      EXPECT_TRUE(out.diags[0].error);
      EXPECT_EQ(out.diags[0].summary, "Missing Configuration for Required Attribute");
      EXPECT_EQ(out.diags[0].detail,
                "Must set a configuration value for the " + row.attribute +
                    " attribute as the provider has marked it as required.\n\nRefer to the provider "
                    "documentation or contact the provider developers for additional information "
                    "about configurable attributes that are required.");
      EXPECT_EQ(out.diags[0].attribute, row.attribute);
    }();
  }
  // Checked once after the loop, so it covers the rows that reach Apply too: the null is found
  // before a request goes out.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The host hands planning the configuration with ignore_changes applied (the
// ignored attribute at its prior value), but the apply the raw one.
TEST_F(ConfigurationRulesTest, AnApplySendsThePlanNotTheRawConfiguration) {
  struct Row {
    std::string name;
    Attrs written;  // the configuration as written; status is ignored
    std::string body;
  };
  const Row rows[] = {
      {"the hostname changed",
       {{"hostname", Str("h2")}, {"status", Str("ready")}},
       R"({"hostname":"h2","status":"provisioning"})"},
      {"the address changed",
       {{"public_ip_address", Str("5.6.7.8")}, {"status", Str("failed")}},
       R"({"public_ip_address":"5.6.7.8","status":"provisioning"})"},
  };
  // The service moved the status since the configuration was written.
  const Value prior = Stored(kServer, {{"status", Str("provisioning")}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    [&] {
      // The address equals the stored one, so that in the first row only the hostname differs from
      // the prior state besides the ignored status.
      const Value written = Config(kServer, Over({{"public_ip_address", Str("1.2.3.4")}}, row.written));
      // Imitates ignore_changes: planning sees the prior status, "provisioning", while `written`
      // keeps "ready" or "failed" for the apply below.
      const Value planning = written.WithAttr("status", prior.GetAttr("status"));
      Outcome plan = h_->Plan(kServer, prior, h_->Proposed(kServer, prior, planning), planning);
      ASSERT_FALSE(plan.HasError()) << plan.DiagText();
      // The service's record takes over what was written, but its status has to be set back to
      // "provisioning", because Configured(written) brings the ignored status along.
      server_.Enqueue(JsonAnswer(200, RecordOf(prior, Over(Configured(written), {{"status", Str("provisioning")}}))));
      Outcome applied = h_->Apply(kServer, prior, plan.value, written);
      ASSERT_FALSE(applied.HasError()) << applied.DiagText();
      // In the first row the body holds the new hostname and the planned "provisioning". A "ready"
      // here would mean that the raw configuration had leaked into the request and undone
      // ignore_changes. The newline belongs to the body.
      EXPECT_EQ(server_.Last().body, row.body + "\n");
      EXPECT_EQ(applied.value.GetAttr("status"), Str("provisioning"));
    }();
  }
}

TEST_F(ConfigurationRulesTest, EmptyAndAbsentAreOneValue) {
  // A refresh whose answer leaves an empty value out (or holds one the state
  // has as none) keeps the state's form, so the next plan is empty.
  struct Refresh {
    std::string type, attribute;
    Value stored;    // in the state and the configuration
    Value answered;  // null: left out of the answer
  };
  const Refresh refreshes[] = {
      {kServer, "public_ip_address", Str(""), Null()},
      {kLabel, "value", Str(""), Null()},
      {kAnnotation, "value", Str(""), Null()},
      {kTaint, "value", Str(""), Null()},
  };
  for (const Refresh& r : refreshes) {
    SCOPED_TRACE(r.type + " " + r.attribute + " stored as " + r.stored.DebugString());
    [&] {
      // `answered` is null in these rows, so RecordOf leaves the member out of the answer while
      // the state holds an empty string.
      const Value state = Stored(r.type, {{r.attribute, r.stored}});
      server_.Enqueue(JsonAnswer(200, RecordOf(state, {{r.attribute, r.answered}})));
      Outcome read = h_->Read(r.type, state);
      ASSERT_FALSE(read.HasError()) << read.DiagText();
      EXPECT_EQ(read.value.GetAttr(r.attribute), r.stored);
      const Value config = Config(r.type, {{r.attribute, r.stored}});
      Outcome plan = h_->Plan(r.type, read.value, h_->Proposed(r.type, read.value, config), config);
      ASSERT_FALSE(plan.HasError()) << plan.DiagText();
      // Equality with the whole refreshed object means an empty plan. If the refresh had turned
      // the empty string into null, the same configuration would show a difference on every run.
      EXPECT_EQ(plan.value, read.value);
    }();
  }

  // A change between the two sends nothing and makes no new object.
  struct Plan {
    std::string name, type, attribute;
    Value before, configured;
  };
  const Plan plans[] = {
      {"an empty address where the server has none", kServer, "public_ip_address", Null(), Str("")},
      {"an empty key type removed", kSsh, "type", Str(""), Null()},
      {"an empty key type written", kSsh, "type", Null(), Str("")},
  };
  for (const Plan& p : plans) {
    SCOPED_TRACE(p.name);
    [&] {
      // The count is taken per row because the refreshes above have already used the same server.
      const std::size_t before = server_.RequestCount();
      const Value prior = Stored(p.type, {{p.attribute, p.before}});
      const Value config = Config(p.type, {{p.attribute, p.configured}});
      Outcome plan = h_->Plan(p.type, prior, h_->Proposed(p.type, prior, config), config);
      ASSERT_FALSE(plan.HasError()) << plan.DiagText();
      // Moving a key's type between null and empty is no real change, so it must not ask for a
      // replacement, which would cost the user the existing key.
      EXPECT_TRUE(plan.requires_replace.empty());
      Outcome applied = h_->Apply(p.type, prior, plan.value, config);
      ASSERT_FALSE(applied.HasError()) << applied.DiagText();
      // The state does take the form now configured, null or empty, although nothing is sent. The
      // id shows that it is still the same object.
      EXPECT_EQ(applied.value.GetAttr(p.attribute), p.configured);
      EXPECT_EQ(applied.value.GetAttr("id"), Str(kId));
      EXPECT_EQ(server_.RequestCount(), before);
    }();
  }
}

TEST_F(ConfigurationRulesTest, IdentifiersIgnoreLetterCase) {
  // The same server in two spellings of its key id: `lower` as the service reports it, `upper` as
  // a user might have written it.
  const Value lower = Stored(kServer);
  const Value upper = Stored(kServer, {{"ssh_key_id", Str(kKeyUpper)}});
  {
    SCOPED_TRACE("written in capitals over the service's lower case: no change");
    const Value config = Config(kServer, {{"ssh_key_id", Str(kKeyUpper)}, {"public_ip_address", Str("1.2.3.4")}});
    Outcome plan = h_->Plan(kServer, lower, h_->Proposed(kServer, lower, config), config);
    ASSERT_FALSE(plan.HasError()) << plan.DiagText();
    // The plan keeps the state's lower case spelling even though the configuration has capitals,
    // so the host sees no change at all.
    EXPECT_EQ(plan.value, lower);
  }
  {
    SCOPED_TRACE("an update beside it sends the other change alone");
    const Value config = Config(
        kServer, {{"ssh_key_id", Str(kKeyUpper)}, {"hostname", Str("h2")}, {"public_ip_address", Str("1.2.3.4")}});
    server_.Enqueue(JsonAnswer(200, RecordOf(lower, {{"hostname", Str("h2")}})));
    Outcome applied = h_->Change(kServer, lower, config);
    ASSERT_FALSE(applied.HasError()) << applied.DiagText();
    // Just the hostname is sent. If ids were compared letter by letter, ssh_key_id would appear in
    // this body as well.
    EXPECT_EQ(server_.Last().body, "{\"hostname\":\"h2\"}\n");
  }
  struct Refresh {
    std::string name;
    std::string answered;
    // What the state must hold after the refresh. With capitals in the state and lower case in the
    // answer the capitals stay; an id that differs in more than case replaces them, so real drift
    // is still seen.
    Value kept;
  };
  const Refresh refreshes[] = {
      {"a refresh in lower case keeps the written capitals", kKey, Str(kKeyUpper)},
      {"another key is a change", "0a0b0c0d-1d2e-4f5a-8b6c-7d8e9f0a1b2c", Str("0a0b0c0d-1d2e-4f5a-8b6c-7d8e9f0a1b2c")},
  };
  for (const Refresh& r : refreshes) {
    SCOPED_TRACE(r.name);
    [&] {
      server_.Enqueue(JsonAnswer(200, RecordOf(upper, {{"ssh_key_id", Str(r.answered)}})));
      Outcome read = h_->Read(kServer, upper);
      ASSERT_FALSE(read.HasError()) << read.DiagText();
      EXPECT_EQ(read.value.GetAttr("ssh_key_id"), r.kept);
    }();
  }
}

TEST_F(ConfigurationRulesTest, AnAnswerThatDiffersFromThePlanIsWarnedAbout) {
  // The end shared by each expected detail. The rows hold just the part in front of it, and the
  // loop puts the two together.
  const std::string tail =
      ". The state keeps the planned value, so resources that depend on it get what was planned; the next refresh "
      "reads the service's value, and the next plan shows any difference from the configuration.";
  struct Row {
    std::string name, type;
    bool update;                                  // an update of the stored object; otherwise a create
    Attrs configured;                             // over the type's configuration
    // Applied last, over a record that already echoes the configuration. In the first row the
    // record says "h1" until this turns it into "web-9", so the hostname is the one difference.
    Attrs answered;                               // over the record of what was configured (null: left out)
    std::map<std::string, std::string> warnings;  // attribute: detail up to `tail`
  };
  const Row rows[] = {
      {"a create answered with another hostname",
       kServer,
       false,
       {},
       {{"hostname", Str("web-9")}},
       {{"hostname", "The plan set hostname to \"h1\", but the service answered \"web-9\""}}},
      {"a create answered without the user",
       kServer,
       false,
       {},
       {{"ssh_user", Null()}},
       {{"ssh_user", "The plan set ssh_user to \"ubuntu\", but the service's answer left it out"}}},
      {"an update answered with another status",
       kServer,
       true,
       {{"hostname", Str("h2")}, {"status", Str("ready")}},
       {{"status", Str("provisioning")}},
       {{"status", "The plan set status to \"ready\", but the service answered \"provisioning\""}}},
      {"an update answered with another value",
       kLabel,
       true,
       {{"value", Str("dev")}},
       {{"value", Str("Dev \"2\"")}},
       {{"value", "The plan set value to \"dev\", but the service answered \"Dev \\\"2\\\"\""}}},
      {"a create answered with another effect",
       kTaint,
       false,
       {},
       {{"effect", Str("NoExecute")}},
       {{"effect", "The plan set effect to \"NoSchedule\", but the service answered \"NoExecute\""}}},
      {"a create answered with another name",
       kSsh,
       false,
       {},
       {{"name", Str("other")}},
       {{"name", "The plan set name to \"deploy\", but the service answered \"other\""}}},
      // Another spelling of the same value is no difference.
      {"the role in capitals answered in lower case",
       kServer,
       false,
       {{"role", Str("AGENT")}},
       {{"role", Str("agent")}},
       {}},
      {"the key id in capitals answered in lower case",
       kServer,
       false,
       {{"ssh_key_id", Str(kKeyUpper)}},
       {{"ssh_key_id", Str(kKey)}},
       {}},
      {"an empty status answered with the service's",
       kServer,
       false,
       {{"status", Str("")}},
       {{"status", Str("pending")}},
       {}},
      {"an empty value left out", kAnnotation, true, {{"value", Str("")}}, {{"value", Null()}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    [&] {
      // A server is configured with the address that the stored record reports. That keeps the
      // address from adding a difference of its own to the row under test.
      const Value config = Config(
          row.type, Over(row.type == kServer ? Attrs{{"public_ip_address", Str("1.2.3.4")}} : Attrs{}, row.configured));
      const Value prior = row.update ? Stored(row.type) : Value::Null(h_->ResourceType(row.type));
      // What an obedient service would hold: computed values from Stored, with the configured ones
      // on top. RecordOf then applies the row's deviation and drops what the service does not
      // report.
      const Attrs record = Over(Stored(row.type).AsObject(), Configured(config));
      server_.Enqueue(JsonAnswer(row.update ? 200 : 201, RecordOf(h_->Resource(row.type, record), row.answered)));
      Outcome out = row.update ? h_->Change(row.type, prior, config) : h_->Create(row.type, config);
      ASSERT_FALSE(out.HasError()) << out.DiagText();
      std::map<std::string, std::string> want;
      for (const auto& [k, v] : row.warnings) want[k] = "Service holds another value for " + k + ": " + v + tail;
      // The whole maps are compared, so an unexpected extra warning fails the row too. Rows with
      // an empty map thereby prove that a change of spelling, a filled-in empty status or a
      // left-out empty value stays quiet.
      EXPECT_EQ(Warnings(out), want);
      // Dependents get what was planned.
      for (const auto& [k, v] : config.AsObject()) {
        // Unknown values have nothing to compare with. For the rest the plan wins even where the
        // service disagreed: the row with an empty status gets "pending" in the answer, yet the
        // result must still hold the empty string.
        if (v.IsKnown()) {
          EXPECT_EQ(out.value.GetAttr(k), v) << k;
        }
      }
    }();
  }
}

TEST_F(ConfigurationRulesTest, AnUpdatePlansAsUnknownOnlyWhatItMayChange) {
  struct Row {
    std::string name, type;
    Attrs changed;
    // The exact set of attributes that may be unknown. For an ordinary update these are updated_at
    // and raw, since the service rewrites them; one more name would needlessly spread "known after
    // apply" to resources that depend on it.
    std::set<std::string> unknown;
    // Attributes that force a new object. Changing bits from 2048 to 4096 does so for an rsa key;
    // for an ed25519 key the list stays empty.
    std::vector<std::string> replace;
  };
  const Row rows[] = {
      {"a server's hostname", kServer, {{"hostname", Str("h2")}}, {"updated_at", "raw"}, {}},
      {"a server's configured status", kServer, {{"status", Str("failed")}}, {"updated_at", "raw"}, {}},
      {"a label's value", kLabel, {{"value", Str("dev")}}, {"updated_at", "raw"}, {}},
      {"an annotation's key", kAnnotation, {{"key", Str("team")}}, {"updated_at", "raw"}, {}},
      {"a taint's effect", kTaint, {{"effect", Str("NoExecute")}}, {"updated_at", "raw"}, {}},
      // The size is ignored for an ed25519 key: nothing to make anew, nothing unknown.
      {"an ed25519 key's size", kSsh, {{"bits", Value::Int64(4096)}}, {}, {}},
      {"an rsa key's size", kSsh, {{"type", Str("rsa")}, {"bits", Value::Int64(4096)}}, {}, {"bits"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    [&] {
      Attrs base;
      if (row.type == kServer) base = {{"public_ip_address", Str("1.2.3.4")}};
      // A row that names the type is the rsa one. Its prior state must be an rsa key of 2048 bits
      // as well, or the type would change along with the size and the row would no longer test the
      // size alone.
      const bool rsa = row.changed.count("type") != 0;
      const Value prior = Stored(row.type, rsa ? Attrs{{"type", Str("rsa")}, {"bits", Value::Int64(2048)}} : Attrs{});
      const Value config = Config(row.type, Over(base, row.changed));
      Outcome plan = h_->Plan(row.type, prior, h_->Proposed(row.type, prior, config), config);
      ASSERT_FALSE(plan.HasError()) << plan.DiagText();
      std::set<std::string> unknown;
      for (const auto& [k, v] : plan.value.AsObject()) {
        if (v.IsUnknown()) unknown.insert(k);
        // Known attributes that the row did not touch must keep their prior value. Together with
        // the set compared below this catches both a needless unknown and a silently altered
        // value.
        if (v.IsKnown() && row.changed.count(k) == 0) {
          EXPECT_EQ(v, prior.GetAttr(k)) << k;
        }
      }
      EXPECT_EQ(unknown, row.unknown);
      EXPECT_EQ(plan.requires_replace, row.replace);
    }();
  }
  // Planning works from the prior state and the configuration alone, so the server must not have
  // seen a request from these rows.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(ConfigurationRulesTest, FailuresSayWhatToFix) {
  using testsupport::WithHint;
  // Has a bearer token but no organisation. The 403 row that uses it therefore expects the hint
  // built for an empty organisation.
  const Value bearerOnly = h_->ProviderConfig({{"addr", Str(Addr())}, {"bearer", Str("tok-7f3a9c")}});
  struct Row {
    std::string name;
    Value provider;  // null: the harness's configuration
    testsupport::ScriptedResponse answer;
    std::function<Outcome()> run;
    std::string detail;
  };
  // The two calls most rows share: reading a single record and reading a list. They run after the
  // row's Configure, so they use the row's credentials.
  const auto readServer = [&] { return h_->Read(kServer, Stored(kServer)); };
  const auto listLabels = [&] { return h_->ReadData("zoderavi_labels", h_->Data("zoderavi_labels", {})); };
  // A default-constructed Value counts as null, which the loop takes as "use the harness's own
  // configuration".
  const Value none;
  const Row rows[] = {
      {"401 with a bearer token", bearerOnly, TextAnswer(401, "no"), readServer,
       WithHint("status=401: 401 Unauthorized (body=no)", testsupport::UnauthorizedHint())},
      {"401 without any credential", h_->ProviderConfig({{"addr", Str(Addr())}}), TextAnswer(401, "no"), listLabels,
       WithHint("status=401: 401 Unauthorized (body=no)",
                "No credential is set: set bearer, api_key, or org_key and org_secret in the provider block, or "
                "ZODERAVI_TOKEN, ZODERAVI_API_KEY, or ZODERAVI_ORG_KEY and ZODERAVI_ORG_SECRET in the environment.")},
      {"401 with an organisation key but no secret",
       h_->ProviderConfig({{"addr", Str(Addr())}, {"org_key", Str("ok-51d2e8")}, {"api_key", Str("ak-a0b4c6")}}),
       TextAnswer(401, ""), listLabels,
       WithHint("status=401: 401 Unauthorized (body=)",
                "The service did not accept the credentials in use, set by api_key (or ZODERAVI_API_KEY) and org_key "
                "(or ZODERAVI_ORG_KEY): org_key needs org_secret as well.")},
      {"403 names the organisation", none, TextAnswer(403, "forbidden"), readServer,
       WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint())},
      {"403 without an organisation", bearerOnly, TextAnswer(403, "forbidden"), listLabels,
       WithHint("status=403: 403 Forbidden (body=forbidden)", testsupport::ForbiddenHint(""))},
      {"a list answered with 404", none, TextAnswer(404, "page not found"), listLabels,
       WithHint("status=404: 404 Not Found (body=page not found)", testsupport::ListNotFoundHint(Addr()))},
      {"a page where a record belongs", none,
       testsupport::ScriptedResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html>Sign in</html>"},
       readServer,
       WithHint("status=200: 200 OK (body=<html>Sign in</html>)",
                "The service answered with an HTML page instead of JSON, so addr (\"" + Addr() +
                    "\") does not look like the service's API: set it to the API's base URL.")},
      {"text where a list belongs", none, TextAnswer(200, "ok"), listLabels,
       WithHint("status=200: 200 OK (body=ok)",
                "The service answered with \"text/plain\" instead of JSON, so addr (\"" + Addr() +
                    "\") does not look like the service's API: set it to the "
                    "API's base URL.")},
      // Where the cause is not clear, httpErr's text stands alone.
      {"an update answered with 404", none, TextAnswer(404, "gone"),
       [&] {
         // A 404 to an update gets the plain status text, unlike the list above, where the same
         // status draws a hint about the address.
         return h_->Change(kServer, Stored(kServer), Config(kServer, {{"hostname", Str("h2")}}));
       },
       "status=404: 404 Not Found (body=gone)"},
      {"a server error", none, TextAnswer(500, "oops"), listLabels,
       "status=500: 500 Internal Server Error (body=oops)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    [&] {
      // Configures the running plugin again for each row. Without this, credentials from the
      // previous row would still be in use, and the 401 and 403 hints depend on which ones are
      // set.
      Outcome configured = row.provider.IsNull() ? h_->Configure(Addr()) : h_->Configure(row.provider);
      ASSERT_FALSE(configured.HasError()) << configured.DiagText();
      server_.Enqueue(row.answer);
      Outcome out = row.run();
      ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
      // The full text is compared, so the last rows also prove that no hint is added where none is
      // expected.
      EXPECT_EQ(out.diags[0].detail, row.detail);
      // These are the credentials used in the rows above. A row that brings a new one should add
      // it here, so that a diagnostic quoting it is caught.
      for (const char* secret : {"tok-7f3a9c", "ok-51d2e8", "ak-a0b4c6"}) {
        EXPECT_EQ(out.diags[0].detail.find(secret), std::string::npos);
      }
    }();
  }
}

TEST(ConfigurationRulesTlsTest, ACertificateThatDoesNotVerifySaysHowToTrustItsAuthority) {
  const testsupport::TestAuthority authority("private CA");
  // The certificate is issued for the very address the plugin calls, so the name matches and trust
  // in the authority is all that separates the two rows.
  testsupport::HttpsServer service(authority.Issue({"IP:127.0.0.1"}));
  const std::string addr = "https://127.0.0.1:" + std::to_string(service.port()) + "/api/v1";
  const std::string hint =
      "The service's certificate did not verify: to trust a private certificate authority, set SSL_CERT_FILE to a "
      "PEM file that holds it (it replaces the system's trust store) or SSL_CERT_DIR to a folder of hashed "
      "certificates.";
  struct Row {
    std::string name;
    bool trusted;  // SSL_CERT_FILE names the authority
  };
  for (const Row& row : {Row{"untrusted", false}, Row{"trusted by SSL_CERT_FILE", true}}) {
    SCOPED_TRACE(row.name);
    [&] {
      const testsupport::TempDir files;  // outlives the plugin that reads it
      const std::string file = files.Write("ca.pem", authority.root().cert_pem);
      // Set just before the plugin starts and removed right after. The plugin keeps the
      // environment it was started with, while the next test's plugin does not inherit the
      // setting.
      if (row.trusted) ::setenv("SSL_CERT_FILE", file.c_str(), 1);
      std::string error;
      auto h = ProviderHarness::Start(addr, &error);
      ::unsetenv("SSL_CERT_FILE");
      ASSERT_NE(h, nullptr) << error;
      Outcome out = h->ReadData("zoderavi_labels", h->Data("zoderavi_labels", {}));
      // Both rows end in one error, but for different reasons: the first fails in the TLS
      // handshake, the second after a complete answer. The checks below tell them apart by the
      // text.
      ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
      const std::string& detail = out.diags[0].detail;
      if (!row.trusted) {
        EXPECT_NE(detail.find("certificate"), std::string::npos) << detail;
        // The wording in front of the hint comes from the TLS layer, so the test looks for
        // "certificate" there and fixes only the end, which is the provider's own text.
        EXPECT_TRUE(detail.ends_with("\n\n" + hint)) << detail;
      } else {
        // Trusted, the request gets through: the "ok" it answers is no list.
        EXPECT_EQ(detail.rfind("status=200: 200 OK (body=ok)", 0), 0u) << detail;
        EXPECT_EQ(detail.find(hint), std::string::npos) << detail;
      }
    }();
  }
}

TEST_F(ConfigurationRulesTest, SettingsThatCannotWorkAreWarnedAboutWhenConfiguring) {
  // The end shared by the address warnings. What stands before it is either the quoted address or,
  // where it holds user info, just "The address", so that a password typed into the URL does not
  // reach the output.
  const std::string addrDetail =
      " is not an absolute http or https URL, so no request can reach the service. Set addr (or ZODERAVI_ADDR) to the "
      "base URL of the service's API, such as https://api.example.com/api/v1.";
  struct Row {
    std::string name;
    Attrs provider;
    // An empty map means the setting is accepted without comment. An organisation id in capitals
    // is such a case, in line with identifiers ignoring letter case.
    std::map<std::string, std::string> warnings;  // attribute: summary and detail
  };
  const Row rows[] = {
      {"an address without a scheme",
       {{"addr", Str("localhost:8080/api/v1")}},
       {{"addr", "Address is not an http or https URL: addr \"localhost:8080/api/v1\"" + addrDetail}}},
      {"an empty address",
       {{"addr", Str("")}},
       {{"addr", "Address is not an http or https URL: addr \"\"" + addrDetail}}},
      {"another scheme",
       {{"addr", Str("ftp://files.example.com/api/v1")}},
       {{"addr", "Address is not an http or https URL: addr \"ftp://files.example.com/api/v1\"" + addrDetail}}},
      {"user info is never quoted",
       {{"addr", Str("admin:s3cret@api.example.com/api/v1")}},
       {{"addr", "Address is not an http or https URL: The address" + addrDetail}}},
      {"an organisation that is not a UUID",
       {{"addr", Str(Addr())}, {"org_id", Str("acme")}},
       {{"org_id",
         "Organization ID is not a UUID: org_id \"acme\" is not a UUID, so the service will likely refuse "
         "every request for it. Set org_id (or ZODERAVI_ORG_ID) to the organization's ID, such as "
         "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c."}}},
      {"an organisation in capitals",
       {{"addr", Str(Addr())}, {"org_id", Str("0F0E0D0C-0B0A-4909-8807-060504030201")}},
       {}},
      {"an https address", {{"addr", Str("https://api.example.com/api/v1")}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    [&] {
      Outcome out = h_->Configure(h_->ProviderConfig(row.provider));
      // A setting that cannot work draws a warning and not an error, so configuring still
      // succeeds. Turning one of these into an error would fail here even with the same text.
      EXPECT_FALSE(out.HasError()) << out.DiagText();
      EXPECT_EQ(Warnings(out), row.warnings);
    }();
  }
}

TEST_F(ConfigurationRulesTest, RequestsNameTheProviderAndTheHost) {
  struct Row {
    std::string host_version;
    // What has to follow the provider's version in the header. With no host version the whole
    // bracket is left out, rather than shown with an empty number.
    std::string suffix;
  };
  for (const Row& row : {Row{"1.11.4", " (+Terraform 1.11.4)"}, Row{"", ""}}) {
    SCOPED_TRACE(row.host_version);
    [&] {
      // The host's version is handed over when configuring, so each row configures again before it
      // sends its request.
      Outcome configured = h_->Configure(h_->ProviderConfig({{"addr", Str(Addr())}}), row.host_version);
      ASSERT_FALSE(configured.HasError()) << configured.DiagText();
      server_.Enqueue(JsonAnswer(200, "[]"));
      Outcome out = h_->ReadData("zoderavi_labels", h_->Data("zoderavi_labels", {}));
      ASSERT_FALSE(out.HasError()) << out.DiagText();
      const std::string ua = server_.Last().Header("User-Agent");
      // Header gives one string, so the count is checked as well: a second User-Agent line beside
      // the right one would otherwise go unnoticed.
      EXPECT_EQ(server_.Last().HeaderCount("User-Agent"), 1u);
      // The provider's version is matched by pattern, so a release does not break the test. The
      // suffix is quoted because its brackets, plus sign and dots have a meaning in a pattern.
      // FullMatch covers the whole header, so with an empty suffix nothing may follow the version.
      EXPECT_TRUE(RE2::FullMatch(ua, R"(terraform-provider-zoderavi/\d+\.\d+\.\d+)" + RE2::QuoteMeta(row.suffix)))
          << ua;
    }();
  }
}

}  // namespace
