// zoderavi_ssh_key through the plugin protocol against a loopback service:
// generated keys, replacement instead of update, the private key never stored.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/ssh_key_record.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using testsupport::TextAnswer;
using tfplugin::Value;

// Drives the zoderavi_ssh_key resource through plugin calls while a scripted HTTP server plays the
// service. A test that needs an answer queues it first, makes the call, then checks the resulting
// state, the diagnostics and the request the server recorded. Where a step should stay local, such
// as a plan, an import or a validation, the request count shows that nothing was sent. The fixture
// gives every test its own server and plugin, so queued answers and counts do not carry over. The
// last test needs neither and checks the helper that cuts the comment out of an authorized key.
constexpr char kType[] = "zoderavi_ssh_key";
constexpr char kId[] = "5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";
// The answer has no comment, type or bits, so when those turn up in a state they came from the
// plan or from the text of the public key. It does carry organization_id, which the states
// compared below do not hold.
const char kRecord[] =
    R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"deploy","public_key":"ssh-ed25519 AAAA deploy",)"
    R"("fingerprint":"SHA256:abc","organization_id":"org-1","created_at":"c1","updated_at":"u1"})";

// gtest builds a new fixture for each TEST_F, so request counts start at zero and a leftover
// answer cannot reach another test.
class SshKeyResourceTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies use h_ without a null
  // check. The "/api/v1" given here is the prefix that the expected request targets repeat.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  // Builds a configuration from a default name and comment, which the caller's attributes extend
  // or override.
  Value Config(std::map<std::string, Value> attrs = {}) {
    std::map<std::string, Value> all = {{"name", Str("deploy")}, {"comment", Str("ci@example")}};
    // Assignment through operator[] lets the caller win on a duplicate name: Config({{"comment",
    // Str("deploy")}}) yields "deploy", not "ci@example".
    for (auto& [k, v] : attrs) all[k] = v;
    return h_->Resource(kType, all);
  }
  // A complete prior state for tests that plan, read or destroy without creating first. Its name
  // and comment equal the defaults in Config, so a plan against it differs just by what the test
  // changes. private_key_pem is left out because no state may hold it.
  Value Stored() {
    return h_->Resource(kType, {{"id", Str(kId)},
                                {"name", Str("deploy")},
                                {"comment", Str("ci@example")},
                                {"type", Str("rsa")},
                                {"bits", Value::Int64(3072)},
                                {"public_key", Str("ssh-rsa AAAA")},
                                {"fingerprint", Str("SHA256:abc")},
                                {"created_at", Str("c1")},
                                {"updated_at", Str("u1")}});
  }

  // Declared before h_ so that it is destroyed after it: the plugin was given this server's
  // address and must not outlive it.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

// Takes one key through create, plan, read, import and destroy. The steps depend on each other:
// later ones use the state returned earlier, and the answers must be queued in the order of the
// requests.
TEST_F(SshKeyResourceTest, LifeCycle) {
  server_.Enqueue(JsonAnswer(201, kRecord));
  Outcome created = h_->Create(kType, Config());
  ASSERT_FALSE(created.HasError()) << created.DiagText();
  EXPECT_EQ(server_.Last().method, "POST");
  EXPECT_EQ(server_.Last().target, "/api/v1/ssh");
  // The keys are sorted and the body ends in a newline. type and bits were not configured, so they
  // are absent rather than sent as null.
  EXPECT_EQ(server_.Last().body, R"({"comment":"ci@example","name":"deploy"})"
                                 "\n");
  const Value state = created.value;
  // The comment survives from the plan, since the record has none. type, bits and private_key_pem
  // are not listed here, so the comparison also requires that they were not filled in.
  EXPECT_EQ(state, h_->Resource(kType, {{"id", Str(kId)},
                                        {"name", Str("deploy")},
                                        {"comment", Str("ci@example")},
                                        {"public_key", Str("ssh-ed25519 AAAA deploy")},
                                        {"fingerprint", Str("SHA256:abc")},
                                        {"created_at", Str("c1")},
                                        {"updated_at", Str("u1")}}));

  // Passing the state as both prior and proposed state models a plan without changes. It must come
  // back equal, so computed attributes such as updated_at may not turn unknown.
  Outcome same = h_->Plan(kType, state, state, Config());
  ASSERT_FALSE(same.HasError()) << same.DiagText();
  EXPECT_EQ(same.value, state);
  EXPECT_TRUE(same.requires_replace.empty());

  // Read never asks for the private key and never stores one that comes anyway.
  server_.Enqueue(JsonAnswer(200, R"({"id":"5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a","name":"renamed",)"
                                  R"("public_key":"ssh-ed25519 AAAA deploy","private_key":"-----BEGIN KEY-----"})"));
  // The answer differs from the state in three ways: a new name, no fingerprint and an unwanted
  // private key. The checks below cover what the read does with each.
  Outcome read = h_->Read(kType, state);
  ASSERT_FALSE(read.HasError()) << read.DiagText();
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/ssh/") + kId);
  EXPECT_EQ(read.value.GetAttr("name"), Str("renamed"));
  // A comment already in the state wins over the one in the key: the key text ends in "deploy",
  // yet "ci@example" stays.
  EXPECT_EQ(read.value.GetAttr("comment"), Str("ci@example"));
  EXPECT_EQ(read.value.GetAttr("id"), Str(kId));
  // The state held "SHA256:abc" before. A field missing from the answer becomes null instead of
  // keeping its old value.
  EXPECT_TRUE(read.value.GetAttr("fingerprint").IsNull());
  EXPECT_TRUE(read.value.GetAttr("private_key_pem").IsNull());

  // After an import only the id is known; the read takes the comment from the
  // authorized key (the service returns none), type and size stay unknown to
  // the state. A configuration with the key's comment keeps the imported key;
  // another comment replaces it.
  Outcome imported = h_->Import(kType, kId);
  ASSERT_FALSE(imported.HasError()) << imported.DiagText();
  // The import stores the id without asking the service, so the next read has to fill in the rest.
  EXPECT_EQ(imported.value, h_->Resource(kType, {{"id", Str(kId)}}));
  server_.Enqueue(JsonAnswer(200, kRecord));
  Outcome refreshed = h_->Read(kType, imported.value);
  ASSERT_FALSE(refreshed.HasError()) << refreshed.DiagText();
  // The state had no comment here, so the read takes the last part of "ssh-ed25519 AAAA deploy".
  EXPECT_EQ(refreshed.value.GetAttr("comment"), Str("deploy"));
  EXPECT_TRUE(refreshed.value.GetAttr("type").IsNull());
  EXPECT_TRUE(refreshed.value.GetAttr("bits").IsNull());
  // type and bits stay unset in this configuration, matching the nulls in the refreshed state;
  // otherwise they would count as changes too.
  const Value own = Config({{"comment", Str("deploy")}});
  Outcome kept = h_->Plan(kType, refreshed.value, h_->Proposed(kType, refreshed.value, own), own);
  ASSERT_FALSE(kept.HasError()) << kept.DiagText();
  EXPECT_TRUE(kept.requires_replace.empty());
  EXPECT_EQ(kept.value, refreshed.value);
  // The default comment "ci@example" now meets "deploy" in the state. The comment must be the sole
  // cause of replacement, although type and bits are null in the state.
  Outcome replan = h_->Plan(kType, refreshed.value, h_->Proposed(kType, refreshed.value, Config()), Config());
  ASSERT_FALSE(replan.HasError()) << replan.DiagText();
  EXPECT_EQ(replan.requires_replace, std::vector<std::string>{"comment"});

  // A key that is already gone counts as destroyed, so a 404 must give no diagnostics at all, not
  // even a warning.
  server_.Enqueue(TextAnswer(404, "not found"));
  Outcome destroyed = h_->Destroy(kType, refreshed.value);
  EXPECT_TRUE(destroyed.diags.empty()) << destroyed.DiagText();
  EXPECT_EQ(server_.Last().method, "DELETE");
  EXPECT_EQ(server_.Last().target, std::string("/api/v1/ssh/") + kId);
  // One POST, two GETs and one DELETE. The plans and the import are thereby shown to send nothing.
  EXPECT_EQ(server_.RequestCount(), 4u);
}

// Checks which settings reach the request body and that the state keeps them as configured,
// whatever the answer says.
TEST_F(SshKeyResourceTest, CreateBodies) {
  struct Case {
    std::string name;
    std::map<std::string, Value> config;
    std::string body;
  };
  // An empty type counts as not set and is left out of the body. A size given for ed25519 is still
  // sent, although it has no effect on such a key.
  const Case cases[] = {
      {"empty type left out", {{"type", Str("")}}, R"({"comment":"ci@example","name":"deploy"})"},
      {"bits kept for ed25519",
       {{"type", Str("ed25519")}, {"bits", Value::Int64(4096)}},
       R"({"bits":4096,"comment":"ci@example","name":"deploy","type":"ed25519"})"},
      {"rsa with size",
       {{"type", Str("rsa")}, {"bits", Value::Int64(2048)}},
       R"({"bits":2048,"comment":"ci@example","name":"deploy","type":"rsa"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same ed25519 record answers the rsa case as well, so the type checked below cannot have
    // been derived from the answer.
    server_.Enqueue(JsonAnswer(201, kRecord));
    Outcome out = h_->Create(kType, Config(c.config));
    ASSERT_FALSE(out.HasError()) << out.DiagText();
    EXPECT_EQ(server_.Last().body, c.body + "\n");
    // The planned settings are stored as planned; the private key never is.
    EXPECT_EQ(out.value.GetAttr("type"), Config(c.config).GetAttr("type"));
    // In the first case bits is null on both sides, so this also checks that no default size is
    // written into the state.
    EXPECT_EQ(out.value.GetAttr("bits"), Config(c.config).GetAttr("bits"));
    EXPECT_TRUE(out.value.GetAttr("private_key_pem").IsNull());
  }
}

// Pins the parts of the schema that keep the private key out of the user's hands and out of plain
// output.
TEST_F(SshKeyResourceTest, SchemaKeepsThePrivateKeySensitive) {
  tfplugin6::GetProviderSchema::Request req;
  tfplugin6::GetProviderSchema::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h_->driver().provider().GetProviderSchema(ctx.get(), req, &resp), IsOk());
  const auto& block = resp.resource_schemas().at(kType).block();
  // The map points into resp, so resp must stay alive and unchanged while attrs is in use.
  std::map<std::string, const tfplugin6::Schema::Attribute*> attrs;
  for (const auto& a : block.attributes()) attrs[a.name()] = &a;
  // An added or removed attribute fails here, which forces a look at whether it should be
  // sensitive.
  ASSERT_EQ(attrs.size(), 10u);
  const auto& pem = *attrs.at("private_key_pem");
  EXPECT_TRUE(pem.computed());
  EXPECT_TRUE(pem.sensitive());
  // Computed and not optional means that a configuration cannot set it.
  EXPECT_FALSE(pem.optional());
  // The three escaped bytes are the UTF-8 form of a curly apostrophe. The last escape ends before
  // "t" because that is not a hex digit; a letter from a to f there would be taken into the
  // escape.
  EXPECT_EQ(pem.description(), "Private key PEM (resource doesn\xE2\x80\x99t reveal; stays empty).");
  // The protocol carries an attribute's type as JSON text, so the quotes belong to the expected
  // bytes.
  EXPECT_EQ(std::string(attrs.at("bits")->type()), "\"number\"");
  EXPECT_TRUE(attrs.at("name")->required());
  EXPECT_TRUE(attrs.at("type")->optional());
  EXPECT_EQ(attrs.at("type")->description(), "Key type: rsa or ed25519 (default rsa)");
  // Checks both directions: private_key_pem must be marked sensitive, and no other attribute may
  // be.
  for (const auto& [name, attr] : attrs) {
    EXPECT_EQ(attr->sensitive(), name == "private_key_pem") << name;
  }
}

// Cut down to 32 bits, 4294969344 would become 2048, a permitted size, and a wrong request would
// look valid. The range therefore has to be checked on the full 64-bit value.
TEST_F(SshKeyResourceTest, BitsBeyondThirtyTwoBitsAreRefusedNotTruncated) {
  // A size that was unknown while planning never met the validator.
  const Value config = Config({{"bits", Value::Int64(4294969344)}});  // 2^32 + 2048
  // A null prior state makes this a create. Calling Apply directly leaves out ValidateResource, so
  // the refusal must come from the apply itself.
  Outcome out = h_->Apply(kType, Value::Null(h_->ResourceType(kType)), config, config);
  ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
  EXPECT_EQ(out.diags[0].summary, "Invalid bits");
  EXPECT_EQ(out.diags[0].detail, "bits must be one of 2048, 3072 or 4096.");
  EXPECT_EQ(out.diags[0].attribute, "bits");
  // The size is refused before a request is made, so no key can have been created.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SshKeyResourceTest, ASavedStateIsReadOnlyWhenItsVersionAndNumbersFit) {
  // The JSON object is left open on purpose: each case appends its bits member and the closing
  // brace.
  const std::string id = std::string(R"({"id":")") + kId + R"(","name":"deploy",)";
  Outcome fine = h_->Upgrade(kType, 0, id + R"("bits":2048})");
  ASSERT_FALSE(fine.HasError()) << fine.DiagText();
  EXPECT_EQ(fine.value.GetAttr("bits"), Value::Int64(2048));
  EXPECT_EQ(fine.value.GetAttr("name"), Str("deploy"));

  const std::string unreadable = "The saved state of this zoderavi_ssh_key could not be read: ";
  // The cases cover a fraction, 2^64 written as a string, a number beyond the double range and a
  // schema version above the known one. The message for 1e400 names no attribute, unlike the two
  // before it. The last case has readable JSON, so its version alone causes the refusal.
  struct Case {
    const char* name;
    std::int64_t version;
    std::string json;
    std::string summary, detail;
  } cases[] = {
      {"half a bit", 0, id + R"("bits":2048.5})", "Unable to Read Previously Saved State",
       unreadable + "bits: 2048.5 is not a whole number that fits 64 bits"},
      {"beyond 64 bits", 0, id + R"("bits":"18446744073709551616"})", "Unable to Read Previously Saved State",
       unreadable + "bits: 18446744073709551616 is not a whole number that fits 64 bits"},
      {"beyond double range", 0, id + R"("bits":1e400})", "Unable to Read Previously Saved State",
       unreadable + "the number 1e400 is beyond the range of a double-precision number"},
      {"a newer schema", 2, id + R"("bits":2048})", "Unable to Upgrade Resource State",
       "The saved state of this zoderavi_ssh_key was written with schema version 2, but this provider knows schema "
       "versions up to 0: a newer version of the provider wrote it. Use that version (or a later one), or remove the "
       "object from the state and import it again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = h_->Upgrade(kType, c.version, c.json);
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, c.summary);
    EXPECT_EQ(out.diags[0].detail, c.detail);
  }
}

TEST_F(SshKeyResourceTest, EveryConfigurableAttributeForcesReplacement) {
  const Value prior = Stored();
  // These equal the type and size in Stored. Without them both would differ from the prior state,
  // and a case could not show that its own attribute forces the replacement.
  const std::map<std::string, Value> base = {{"type", Str("rsa")}, {"bits", Value::Int64(3072)}};
  struct Case {
    std::string attribute;
    Value value;
  };
  const Case cases[] = {
      {"name", Str("other")}, {"comment", Str("other")}, {"type", Str("ed25519")}, {"bits", Value::Int64(4096)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    // A fresh copy for each case keeps one case's change out of the next.
    std::map<std::string, Value> attrs = base;
    attrs[c.attribute] = c.value;
    const Value config = Config(attrs);
    Outcome plan = h_->Plan(kType, prior, h_->Proposed(kType, prior, config), config);
    ASSERT_FALSE(plan.HasError()) << plan.DiagText();
    // Exactly one path is expected, so an attribute that was not changed must not be reported.
    EXPECT_EQ(plan.requires_replace, std::vector<std::string>{c.attribute});
  }
  // The counterpart: with nothing changed, the plan asks for no replacement and returns the prior
  // state.
  Outcome same = h_->Plan(kType, prior, h_->Proposed(kType, prior, Config(base)), Config(base));
  EXPECT_TRUE(same.requires_replace.empty());
  EXPECT_EQ(same.value, prior);
}

// The size of an ed25519 key is ignored: changing it replaces the key only
// when the key is of another type before or after.
TEST_F(SshKeyResourceTest, ASizeChangeReplacesUnlessTheKeyStaysEd25519) {
  // The prior key is ed25519 but still has the 3072 bits from Stored, so both cases below change
  // the size to 4096.
  const Value prior = Stored().WithAttr("type", Str("ed25519"));
  struct Case {
    const char* type;
    std::vector<std::string> replaced;
  } cases[] = {{"ed25519", {}}, {"rsa", {"bits", "type"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Value config = Config({{"type", Str(c.type)}, {"bits", Value::Int64(4096)}});
    Outcome plan = h_->Plan(kType, prior, h_->Proposed(kType, prior, config), config);
    ASSERT_FALSE(plan.HasError()) << plan.DiagText();
    std::vector<std::string> replaced = plan.requires_replace;
    // The order of the paths does not matter here; sorting makes the comparison independent of it,
    // and the expected lists are written in sorted order.
    std::sort(replaced.begin(), replaced.end());
    EXPECT_EQ(replaced, c.replaced);
  }
}

// Checks the validator's exact wording and the attribute it points at, along with values that must
// pass.
TEST_F(SshKeyResourceTest, Validation) {
  struct Case {
    std::string name;
    std::map<std::string, Value> config;
    std::string detail;  // empty: accepted
    std::string attribute;
  };
  // The permitted sizes are printed in quotes while the rejected number is not; a rejected string
  // is quoted. The empty type is permitted, in line with its being left out of the create body.
  const Case cases[] = {
      {"bits 1024",
       {{"bits", Value::Int64(1024)}},
       R"(Attribute bits value must be one of: ["2048" "3072" "4096"], got: 1024)",
       "bits"},
      {"type dsa",
       {{"type", Str("dsa")}},
       R"(Attribute type value must be one of: ["rsa" "ed25519" ""], got: "dsa")",
       "type"},
      {"empty type", {{"type", Str("")}}, "", ""},
      {"bits 3072", {{"bits", Value::Int64(3072)}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = h_->ValidateResource(kType, Config(c.config));
    // An accepted value must give no diagnostics of any kind, so a warning would fail the case
    // too.
    if (c.detail.empty()) {
      EXPECT_TRUE(out.diags.empty()) << out.DiagText();
      continue;
    }
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, "Invalid Attribute Value Match");
    EXPECT_EQ(out.diags[0].detail, c.detail);
    EXPECT_EQ(out.diags[0].attribute, c.attribute);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// An update has nothing to send, because a changed setting leads to replacement. It must therefore
// work without a client, while a create in the same plugin must not.
TEST_F(SshKeyResourceTest, UpdateKeepsThePriorStateWithoutAClient) {
  std::string error;
  // The empty address leaves this plugin without a client, as the failing create below shows.
  auto bare = ProviderHarness::Start("", &error);
  ASSERT_NE(bare, nullptr) << error;
  const Value prior = bare->Resource(kType, {{"id", Str(kId)}, {"name", Str("deploy")}, {"comment", Str("c")}});
  // The unknown public_key makes the planned state differ from the prior one. An applied state may
  // hold no unknowns, so the result has to fall back to the prior value.
  const Value planned = prior.WithAttr("public_key", Value::Unknown(tfplugin::Type::String()));
  Outcome out =
      bare->Apply(kType, prior, planned, bare->Resource(kType, {{"name", Str("deploy")}, {"comment", Str("c")}}));
  EXPECT_TRUE(out.diags.empty()) << out.DiagText();
  EXPECT_EQ(out.value, prior);
  Outcome created = bare->Create(kType, bare->Resource(kType, {{"name", Str("deploy")}, {"comment", Str("c")}}));
  ASSERT_EQ(created.diags.size(), 1u) << created.DiagText();
  EXPECT_EQ(created.diags[0].summary, "Client not configured");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SshKeyResourceTest, FailuresNotFoundAndEmptyAnswers) {
  const Value prior = Stored();
  {
    SCOPED_TRACE("read 404 removes the key");
    server_.Enqueue(TextAnswer(404, "not found"));
    Outcome out = h_->Read(kType, prior);
    EXPECT_TRUE(out.diags.empty()) << out.DiagText();
    // A null state tells the host that the key no longer exists, so that it can plan a new one.
    EXPECT_TRUE(out.value.IsNull());
  }
  struct Case {
    std::string name;
    testsupport::ScriptedResponse answer;
    bool create;
    std::string summary;
    std::string detail;
  };
  // A success status with an empty body is still a failure, because there is no id or key to
  // store. The 401 case also expects the hint that is added to the service's own message.
  const Case cases[] = {
      {"create failure", TextAnswer(400, "bad"), true, "Create ssh key failed",
       "status=400: 400 Bad Request (body=bad)"},
      {"create without a record", JsonAnswer(201, ""), true, "Create ssh key failed",
       "the service returned no ssh key record"},
      {"read failure", TextAnswer(401, "who"), false, "Read ssh key failed",
       testsupport::WithHint("status=401: 401 Unauthorized (body=who)", testsupport::UnauthorizedHint())},
      {"read without a record", JsonAnswer(200, ""), false, "Read ssh key failed",
       "the service returned no ssh key record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    // prior is never reassigned, so a failed read in one case does not affect the next.
    Outcome out = c.create ? h_->Create(kType, Config()) : h_->Read(kType, prior);
    ASSERT_EQ(out.diags.size(), 1u) << out.DiagText();
    EXPECT_EQ(out.diags[0].summary, c.summary);
    EXPECT_EQ(out.diags[0].detail, c.detail);
  }
  // Unlike the 404 in LifeCycle, a 500 does not prove that the key is gone, so the destroy must
  // report an error.
  server_.Enqueue(TextAnswer(500, "down"));
  Outcome destroyed = h_->Destroy(kType, prior);
  ASSERT_EQ(destroyed.diags.size(), 1u) << destroyed.DiagText();
  EXPECT_EQ(destroyed.diags[0].summary, "Delete ssh key failed");
  EXPECT_EQ(destroyed.diags[0].detail, "status=500: 500 Internal Server Error (body=down)");
}

// The comment an authorized key carries, which fills the comment of an imported key.
TEST(SshKeyCommentTest, IsEverythingAfterTheTypeAndTheKey) {
  using tfplugin::String;
  struct Case {
    String key;
    String comment;
  };
  // One space after the key is the separator and the rest is kept: "AAAAB3Nza  two spaces kept "
  // gives " two spaces kept ". A trailing line break is dropped. A key without a comment gives an
  // empty string, while a null key gives null.
  const std::vector<Case> cases = {
      {String::Known("ssh-ed25519 AAAAC3Nza deploy@example.com"), String::Known("deploy@example.com")},
      {String::Known("ssh-rsa AAAAB3Nza deploy team <ops> & co"), String::Known("deploy team <ops> & co")},
      {String::Known("ssh-rsa AAAAB3Nza  two spaces kept "), String::Known(" two spaces kept ")},
      {String::Known("ssh-rsa AAAAB3Nza ci\r\n"), String::Known("ci")},
      {String::Known("ssh-rsa AAAAB3Nza "), String::Known("")},
      {String::Known("ssh-rsa AAAAB3Nza"), String::Known("")},
      {String::Known(""), String::Known("")},
      {String::Null(), String::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.IsKnown() ? c.key.ValueString() : "null");
    const String got = zoderavi::provider::internal::CommentOfPublicKey(c.key);
    // Null and empty are different results, so nullness is compared first and the text just for
    // the known cases.
    EXPECT_EQ(got.IsNull(), c.comment.IsNull());
    if (c.comment.IsKnown()) {
      EXPECT_EQ(got.ValueString(), c.comment.ValueString());
    }
  }
}

}  // namespace
