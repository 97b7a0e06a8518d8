// The list resources of every managed type through the plugin protocol
// (a server-streaming ListResource) against a loopback service: one event per
// object in the answer's order, with its identity, a display name and, when
// asked, the object exactly as the type's read stores it; the data source's
// filters; the limit; and a listing that fails half way.

#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "tests/support/tfplugin_printers.h"

namespace {

using testsupport::IsOk;
using testsupport::JsonAnswer;
using testsupport::ListOutcome;
using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;
using tfplugin::Value;

// Lists objects through the provider's streaming call and compares the events with records made
// from an object number. Kind supplies the parts that differ by type, and Record, Answer and
// Identity turn a number into the JSON the service sends and the identity the event must carry, so
// both sides come from one source. The parameterised tests run for each row of kKinds;
// ListFiltersTest covers what belongs to single types, and calls the protocol directly where the
// harness is not enough. An answer is queued before each listing that is to reach the service.
constexpr char kOrg[] = "0f0e0d0c-0b0a-4909-8807-060504030201";

// The two function pointers must agree for the same number: what display returns has to follow
// from the members that fields writes. Lambdas without captures convert to them.
struct Kind {
  std::string type;  // "zoderavi_label"
  std::string path;  // what the service is asked: "/api/v1/labels"
  std::string noun;  // in the failure summary: "List labels failed"
  // The members of each record but id and organisation, for object `n`, and the display name that gives.
  std::string (*fields)(int n);
  std::string (*display)(int n);
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.type; }

// Plain digits without padding. Id appends them to finish the last group of a UUID, so object
// numbers have to stay between 1 and 9 for the ids to keep their length.
std::string N(int n) { return std::to_string(n); }

// Each fields function returns bare members, without braces or a comma at either end, because
// Record places them last inside its own object. The annotation's display name keeps "<" and ">"
// as they are, and the taint's leaves out the effect: object 2 shows as "gpu=v2".
const Kind kKinds[] = {
    {"zoderavi_server", "/api/v1/servers", "servers",
     [](int n) {
       // For object 2 the hostname is "web-2", and the display name is that hostname alone;
       // addresses, role and status play no part in it.
       return R"("hostname":"web-)" + N(n) + R"(","private_ip_address":"10.0.0.)" + N(n) +
              R"(","role":"agent","ssh_key_id":"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f","ssh_user":"ubuntu",)"
              R"("status":"ready","public_ip_address":"1.2.3.)" +
              N(n) + R"(")";
     },
     [](int n) { return "web-" + N(n); }},
    {"zoderavi_ssh_key", "/api/v1/ssh", "ssh keys",
     [](int n) {
       // The number goes into the name, the public key and the fingerprint, so two keys never
       // share one of them; the display name is the name.
       return R"("name":"deploy-)" + N(n) + R"(","public_key":"ssh-ed25519 AAAA)" + N(n) +
              R"( ops@example.com","fingerprint":"SHA256:f)" + N(n) + R"(")";
     },
     [](int n) { return "deploy-" + N(n); }},
    {"zoderavi_label", "/api/v1/labels", "labels", [](int n) { return R"("key":"env","value":"v)" + N(n) + R"(")"; },
     [](int n) { return "env=v" + N(n); }},
    {"zoderavi_annotation", "/api/v1/annotations", "annotations",
     [](int n) { return R"("key":"owner","value":"team <)" + N(n) + R"(>")"; },
     [](int n) { return "owner=team <" + N(n) + ">"; }},
    {"zoderavi_taint", "/api/v1/taints", "taints",
     [](int n) { return R"("key":"gpu","value":"v)" + N(n) + R"(","effect":"NoSchedule")"; },
     [](int n) { return "gpu=v" + N(n); }},
};

// The id of object `n`.
std::string Id(int n) { return "6f1c2a3b-1d2e-4f5a-8b6c-00000000000" + N(n); }

// Builds the answers and the expected identities for the type under test, with a new server and
// provider for each test.
class ListResourcesTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Stops the test with the reason when the provider does not start, since the helpers below
  // dereference h_.
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  const std::string& Type() const { return GetParam().type; }
  // The id and organisation come first and the type's own members last, so the text has no
  // trailing comma. Listing and single read use this same record, which lets a test compare their
  // results.
  std::string Record(int n) const {
    return R"({"id":")" + Id(n) + R"(","organization_id":")" + kOrg +
           R"(","created_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:06Z",)" + GetParam().fields(n) + "}";
  }
  // Objects are numbered from 1, with a comma before each one but the first; a count of 2 gives
  // "[" Record(1) "," Record(2) "]".
  std::string Answer(int count) const {
    std::string body = "[";
    for (int n = 1; n <= count; ++n) body += (n > 1 ? "," : "") + Record(n);
    return body + "]";
  }
  // The default limit of 100 is far above the largest answer here, five objects, so it cuts
  // nothing off unless a test passes its own. The flag include asks for the whole object beside
  // its identity.
  ListOutcome List(bool include, std::int64_t limit = 100, std::map<std::string, Value> config = {}) {
    return h_->List(Type(), h_->ListConfig(Type(), std::move(config)), include, limit);
  }
  // The identity is the id together with the organisation, the same two values that Record writes.
  Value Identity(int n) const { return h_->Identity(Type(), {{"id", Str(Id(n))}, {"organization_id", Str(kOrg)}}); }

  // Comes before h_ so that the provider is torn down first and the service last.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_P(ListResourcesTest, EachObjectIsOneEventInTheAnswersOrder) {
  server_.Enqueue(JsonAnswer(200, Answer(3)));
  ListOutcome listed = List(false);
  // The failure text is for the call itself breaking down; errors the provider reports travel as
  // diagnostics inside the events.
  ASSERT_TRUE(listed.failure.empty()) << listed.failure;
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, GetParam().path);
  ASSERT_EQ(listed.events.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // Objects count from 1 and events from 0, so object n is expected at place n - 1.
    const auto& e = listed.events[n - 1];
    EXPECT_TRUE(e.diags.empty());
    EXPECT_EQ(e.identity, Identity(n));
    EXPECT_EQ(e.display_name, GetParam().display(n));
    // The object was not asked for, so the event must not carry it, although the answer held the
    // full record.
    EXPECT_FALSE(e.resource.has_value());
  }
}

TEST_P(ListResourcesTest, WithTheObjectItIsWhatAReadAfterAnImportStores) {
  server_.Enqueue(JsonAnswer(200, Answer(2)));
  ListOutcome listed = List(true);
  ASSERT_TRUE(listed.failure.empty()) << listed.failure;
  ASSERT_EQ(listed.events.size(), 2u);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    // Fatal because the object is dereferenced further down; an event without it would be
    // undefined behaviour there.
    ASSERT_TRUE(listed.events[n - 1].resource.has_value());
    // The import of the same object and the read that follows, as the host runs them.
    Outcome imported = h_->ImportByIdentity(Type(), *listed.events[n - 1].identity);
    ASSERT_FALSE(imported.HasError()) << imported.DiagText() << imported.failure;
    // The very record the listing was given, so any difference between the two objects would come
    // from the provider.
    server_.Enqueue(JsonAnswer(200, Record(n)));
    Outcome read = h_->Read(Type(), imported.value, imported.identity);
    ASSERT_FALSE(read.HasError()) << read.DiagText() << read.failure;
    // Covers the whole object, which keeps a listed object from differing from the state that an
    // import of it would store.
    EXPECT_EQ(*listed.events[n - 1].resource, read.value);
    EXPECT_EQ(read.identity, listed.events[n - 1].identity);
  }
}

TEST_P(ListResourcesTest, TheLimitStopsTheListing) {
  server_.Enqueue(JsonAnswer(200, Answer(5)));
  ListOutcome listed = List(true, 2);
  ASSERT_TRUE(listed.failure.empty()) << listed.failure;
  // Five records are offered and the limit is 2, so objects 1 and 2 arrive and the end of the
  // stream is not an error.
  ASSERT_EQ(listed.events.size(), 2u);
  EXPECT_EQ(listed.events[1].identity, Identity(2));

  // A host that stops reading by itself leaves the plugin serving.
  server_.Enqueue(JsonAnswer(200, Answer(5)));
  // The last argument makes the client stop after one event. The limit stays at 100, so it is the
  // reader that ends the stream here and not the provider.
  ListOutcome cancelled = h_->List(Type(), h_->ListConfig(Type(), {}), false, 100, 1);
  EXPECT_EQ(cancelled.events.size(), 1u);
  server_.Enqueue(JsonAnswer(200, Answer(1)));
  // A fresh listing on the same provider shows that the broken-off stream neither ended the
  // process nor left it stuck.
  EXPECT_EQ(List(false).events.size(), 1u);
}

TEST_P(ListResourcesTest, AListingThatBreaksOffHalfWaySendsTheObjectsBeforeItThenTheError) {
  const std::string whole = Answer(3);
  // The cut falls just before the id's text, so the body ends in an open string after {"id":"
  // while records 1 and 2 are complete.
  const std::string cut = whole.substr(0, whole.find(Id(3)));  // inside the third record
  server_.Enqueue(JsonAnswer(200, cut));
  ListOutcome listed = List(true);
  ASSERT_TRUE(listed.failure.empty()) << listed.failure;
  // Two objects and one error: records are sent on as they are parsed, and those before the break
  // are not taken back.
  ASSERT_EQ(listed.events.size(), 3u);
  EXPECT_EQ(listed.events[0].identity, Identity(1));
  EXPECT_EQ(listed.events[1].identity, Identity(2));
  const auto& last = listed.events[2];
  // The closing event belongs to no object, so it has a diagnostic and no identity.
  EXPECT_FALSE(last.identity.has_value());
  ASSERT_EQ(last.diags.size(), 1u);
  EXPECT_TRUE(last.diags[0].error);
  EXPECT_EQ(last.diags[0].summary, "List " + GetParam().noun + " failed");
  // The status is still 200, because the request itself succeeded and the body was at fault.
  EXPECT_NE(last.diags[0].detail.find("status=200"), std::string::npos) << last.diags[0].detail;
}

TEST_P(ListResourcesTest, FailuresAreOneErrorEvent) {
  // The detail is a fragment to look for, not the full text, as the rest of the message differs
  // between the cases.
  struct Case {
    std::string name;
    testsupport::ScriptedResponse answer;
    std::string detail;
  };
  // Three separate stages fail: the status, the outer shape of the body (an object where an array
  // belongs), and a single record, which cannot be identified without its id.
  const std::vector<Case> cases = {
      {"an error status", JsonAnswer(500, R"({"error":"boom"})"), "status=500"},
      {"not a list", JsonAnswer(200, R"({"id":"x"})"), "status=200"},
      {"a record without an id", JsonAnswer(200, R"([{"organization_id":"x"}])"), "without an id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    ListOutcome listed = List(false);
    ASSERT_TRUE(listed.failure.empty()) << listed.failure;
    // One event carries the error even though no object was listed; a stream without events means
    // an empty list, as checked below.
    ASSERT_EQ(listed.events.size(), 1u);
    EXPECT_FALSE(listed.events[0].identity.has_value());
    ASSERT_EQ(listed.events[0].diags.size(), 1u);
    EXPECT_EQ(listed.events[0].diags[0].summary, "List " + GetParam().noun + " failed");
    EXPECT_NE(listed.events[0].diags[0].detail.find(c.detail), std::string::npos) << listed.events[0].diags[0].detail;
  }
  // An empty answer lists nothing, without complaint.
  server_.Enqueue(JsonAnswer(200, "[]"));
  EXPECT_TRUE(List(false).events.empty());
}

TEST_P(ListResourcesTest, WithoutAConfiguredProviderNothingIsAsked) {
  std::string error;
  auto unconfigured = ProviderHarness::Start("", &error);
  ASSERT_NE(unconfigured, nullptr) << error;
  // The listing's configuration is built by the unconfigured provider itself, whose schema is
  // available without a client.
  ListOutcome listed = unconfigured->List(Type(), unconfigured->ListConfig(Type(), {}), false, 100);
  ASSERT_EQ(listed.events.size(), 1u);
  ASSERT_EQ(listed.events[0].diags.size(), 1u);
  EXPECT_EQ(listed.events[0].diags[0].summary, "Client not configured");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// substr(9) cuts off the nine characters of "zoderavi_", so the names end in "server", "ssh_key"
// and so on.
INSTANTIATE_TEST_SUITE_P(Types, ListResourcesTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& p) { return p.param.type.substr(9); });

// Not parameterised, because the filters differ between types: servers are narrowed by the
// service, SSH keys inside the plugin.
class ListFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    h_ = ProviderHarness::Start(server_.BaseUrl() + "/api/v1", &error);
    ASSERT_NE(h_, nullptr) << error;
  }
  // Kept ahead of h_, so the service outlives the provider at teardown.
  testsupport::RecordingServer server_;
  std::unique_ptr<ProviderHarness> h_;
};

TEST_F(ListFiltersTest, ServersAreNarrowedByTheServiceAsTheDataSourceAsksIt) {
  struct Case {
    std::map<std::string, Value> config;
    std::string target;
  };
  // "Agent" goes out with its capital, so the role is not folded before it is sent. In the last
  // case role stands before status in the query although the test names status first.
  const std::vector<Case> cases = {
      {{}, "/api/v1/servers"},
      {{{"role", Str("Agent")}}, "/api/v1/servers?role=Agent"},
      {{{"status", Str("ready")}, {"role", Str("agent")}}, "/api/v1/servers?role=agent&status=ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    server_.Enqueue(JsonAnswer(200, "[]"));
    ListOutcome listed = h_->List("zoderavi_server", h_->ListConfig("zoderavi_server", c.config), false, 100);
    ASSERT_TRUE(listed.failure.empty()) << listed.failure;
    EXPECT_TRUE(listed.events.empty());
    EXPECT_EQ(server_.Last().target, c.target);
    // The data source asks the same.
    server_.Enqueue(JsonAnswer(200, "[]"));
    // The same configuration map goes to the data source, so the two must agree on both filter
    // names and query text.
    Outcome read = h_->ReadData("zoderavi_servers", h_->Data("zoderavi_servers", c.config));
    ASSERT_FALSE(read.HasError()) << read.DiagText();
    EXPECT_EQ(server_.Last().target, c.target);
  }
  // A status the service would refuse is refused by validation, as the data source's.
  tfplugin6::ValidateListResourceConfig::Request req;
  // Built by hand and sent over the provider's stub, to read the validation's own diagnostics.
  req.set_type_name("zoderavi_server");
  *req.mutable_config() = testsupport::ToDynamic(h_->ListConfig("zoderavi_server", {{"status", Str("Ready")}}));
  tfplugin6::ValidateListResourceConfig::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  // The call itself succeeds: a refused configuration is reported as a diagnostic in the response,
  // not as a gRPC error. "Ready" is refused where "ready" passed above, so case counts.
  ASSERT_THAT(h_->driver().provider().ValidateListResourceConfig(ctx.get(), req, &resp), IsOk());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Invalid Attribute Value Match");
}

TEST_F(ListFiltersTest, SshKeysAreFilteredHereByNameAndFingerprint) {
  // k2 and k3 share a fingerprint, k1 and k3 match "deploy" when case is ignored, and k4 has
  // neither name nor fingerprint.
  const std::string keys =
      R"([{"id":"k1","name":"deploy","fingerprint":"SHA256:a"},{"id":"k2","name":"Other","fingerprint":"SHA256:b"},)"
      R"({"id":"k3","name":"DEPLOY-2","fingerprint":"SHA256:b"},{"id":"k4"}])";
  struct Case {
    std::map<std::string, Value> config;
    std::vector<std::string> ids;
  };
  // With both filters k3 alone is left, being in both groups. The lower-case "sha256:b" finds
  // nothing, as fingerprints are compared exactly.
  const std::vector<Case> cases = {
      {{}, {"k1", "k2", "k3", "k4"}},
      {{{"name_contains", Str("Deploy")}}, {"k1", "k3"}},
      {{{"fingerprint", Str("SHA256:b")}}, {"k2", "k3"}},
      {{{"name_contains", Str("deploy")}, {"fingerprint", Str("SHA256:b")}}, {"k3"}},
      {{{"fingerprint", Str("sha256:b")}}, {}},
  };
  for (const Case& c : cases) {
    server_.Enqueue(JsonAnswer(200, keys));
    ListOutcome listed = h_->List("zoderavi_ssh_key", h_->ListConfig("zoderavi_ssh_key", c.config), false, 100);
    ASSERT_TRUE(listed.failure.empty()) << listed.failure;
    // No query is sent whatever the filters are, so the service returns the full list each time.
    EXPECT_EQ(server_.Last().target, "/api/v1/ssh");
    std::vector<std::string> ids;
    for (const auto& e : listed.events) ids.push_back(e.identity->GetAttr("id").AsString());
    EXPECT_EQ(ids, c.ids);
  }
  // The limit counts the keys that pass.
  server_.Enqueue(JsonAnswer(200, keys));
  // With a limit of 1 the first record, k1, does not match. Were records counted as they are read,
  // the listing would end there with nothing; instead k2 arrives and k3 is cut off.
  ListOutcome two =
      h_->List("zoderavi_ssh_key", h_->ListConfig("zoderavi_ssh_key", {{"fingerprint", Str("SHA256:b")}}), false, 1);
  ASSERT_EQ(two.events.size(), 1u);
  EXPECT_EQ(two.events[0].identity->GetAttr("id").AsString(), "k2");
  // A key without a name is shown by its id.
  server_.Enqueue(JsonAnswer(200, keys));
  ListOutcome all = h_->List("zoderavi_ssh_key", h_->ListConfig("zoderavi_ssh_key", {}), false, 100);
  ASSERT_EQ(all.events.size(), 4u);
  EXPECT_EQ(all.events[3].display_name, "k4");
}

TEST_F(ListFiltersTest, NewerCallsThatAreNotOfferedAnswerClearly) {
  tfplugin6::GenerateResourceConfig::Request req;
  req.set_type_name("zoderavi_server");
  tfplugin6::GenerateResourceConfig::Response resp;
  auto ctx = testsupport::CallContextWithDeadline();
  // The method is answered with an OK status and an error diagnostic, so the host has a message to
  // show instead of a bare transport error.
  ASSERT_THAT(h_->driver().provider().GenerateResourceConfig(ctx.get(), req, &resp), IsOk());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Generate Resource Config Not Supported");

  // The capability that would make the host ask is off.
  tfplugin6::ProviderMetadata::Response meta;
  // A ClientContext serves a single call, so the second request needs one of its own.
  auto mctx = testsupport::CallContextWithDeadline();
  ASSERT_THAT(h_->driver().provider().GetMetadata(mctx.get(), {}, &meta), IsOk());
  EXPECT_FALSE(meta.server_capabilities().generate_resource_config());
  std::vector<std::string> lists;
  for (const auto& l : meta.list_resources()) lists.push_back(l.type_name());
  // The exact list in alphabetical order; a newly offered list resource has to be added here in
  // its sorted place.
  EXPECT_EQ(lists, (std::vector<std::string>{"zoderavi_annotation", "zoderavi_label", "zoderavi_server",
                                             "zoderavi_ssh_key", "zoderavi_taint"}));

  // A call this provider does not know at all (a later protocol's) is refused at once, not hung.
  grpc::GenericStub generic(h_->driver().channel());
  grpc::ClientContext gctx;
  // Bounds the call: a provider that never answered would end it with a deadline error, which is
  // not the status expected below.
  gctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  grpc::Slice nothing("");  // an empty message
  // One slice of no bytes, which protobuf reads as a message with its fields at their defaults.
  grpc::ByteBuffer request(&nothing, 1), response;
  grpc::Status status;
  // Guards status and done, which the callback writes on a thread of gRPC's own while the test
  // waits.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // The method is named by its path because the generic stub needs no generated code for it. The
  // callback holds the locals by reference, so they are declared ahead of the call.
  generic.UnaryCall(&gctx, "/tfplugin6.Provider/InvokeAction", grpc::StubOptions(), &request, &response,
                    [&](grpc::Status s) {
                      std::lock_guard<std::mutex> lock(mu);
                      status = s;
                      done = true;
                      cv.notify_all();
                    });
  std::unique_lock<std::mutex> lock(mu);
  // The predicate covers a callback that ran before the wait began, when its notification would
  // already be lost, as well as spurious wake-ups.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
  // Read with the lock still held, after done was seen. UNIMPLEMENTED is gRPC's own answer for a
  // method the server does not have.
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

}  // namespace
