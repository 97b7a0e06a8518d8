// List resources in the framework, driven in process with the fakes: the
// types offered, validation of the list block, and a listing's events: each
// result sent the moment the type hands it over, the limit, a failure half
// way (the results so far, then the error), and what a result must carry.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/provider_server.h"
#include "tests/support/tfplugin_printers.h"
#include "tests/tfplugin/fake_provider.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::Summaries;
using testsupport::fake::FakeProviderFactory;
using testsupport::fake::Hooks;
using testsupport::fake::NamedIdentityType;
using testsupport::fake::NamedListSchema;
using testsupport::fake::Thing;
using testsupport::fake::ThingType;
using testsupport::fake::Wire;
using tfplugin::CallContext;
using tfplugin::Diagnostic;
using tfplugin::Diagnostics;
using tfplugin::Path;
using tfplugin::Type;
using tfplugin::Value;
using tfplugin::internal::DynamicValue;
using tfplugin::internal::ProviderServer;
namespace rpc = tfplugin::internal::rpc;

// A null pointer gives a null prefix, which is valid. An empty text gives a known empty prefix,
// which the schema's length validator refuses.
Value Config(const char* prefix) {
  const Type type = NamedListSchema().type();
  return Value::Object(type, {{"prefix", prefix ? Value::String(prefix) : Value::Null(Type::String())}});
}

// A result for object `id` ("t-<id>" its display name), filled as a list type does.
tfplugin::ListResult Found(tfplugin::ListResults& results, const std::string& id) {
  // The result comes from the listing itself, ready for its attributes to be set. "zone" is left
  // unset, and the object is filled whether or not the host asked for it, so leaving it out is up
  // to the framework. The casts drop what SetAttribute returns.
  tfplugin::ListResult r = results.NewResult();
  (void)r.identity.SetAttribute(Path::Root("id"), Value::String(id));
  (void)r.resource.SetAttribute(Path::Root("id"), Value::String(id));
  (void)r.resource.SetAttribute(Path::Root("name"), Value::String("n-" + id));
  r.display_name = "t-" + id;
  return r;
}

// An event as the host sees it.
struct Seen {
  // Stays empty when the event carried no identity, as with an event that only reports an error.
  std::optional<Value> identity;
  std::string display_name;
  std::optional<Value> resource;
  std::vector<std::string> summaries;
  // How many results the type had handed over when this event went out.
  int handed_over = 0;
};

// Holds the hooks, one server and a counter. A test sets the list hook, runs List and compares the
// events with how far the hook had come.
class ListResourceTest : public testing::Test {
 protected:
  ProviderServer& server() {
    // Made at first use and kept, so several listings in one test run on the same server and their
    // Configure calls add up in configured_with.
    if (!server_) server_ = std::make_unique<ProviderServer>(FakeProviderFactory(hooks_));
    return *server_;
  }
  // Runs a listing; `stop_after` events, then the host stops reading.
  std::vector<Seen> List(const Value& config, bool include, std::int64_t limit, std::size_t stop_after = 1000,
                         rpc::CallInfo call = {}) {
    std::vector<Seen> seen;
    // The callback runs inside ListResource, once for each event, and its answer tells the server
    // whether to go on.
    server().ListResource({"fake_named", Wire(config), include, limit}, call, [&](rpc::ListResource::Event&& e) {
      Seen s;
      if (e.identity) s.identity = tfplugin::internal::Decode(*e.identity, NamedIdentityType()).first;
      s.display_name = e.display_name;
      if (e.resource_object) s.resource = tfplugin::internal::Decode(*e.resource_object, ThingType()).first;
      s.summaries = Summaries(e.diagnostics);
      // Copied while the event is being delivered; read after the listing, the counter would show
      // the final total for each event.
      s.handed_over = handed_over_;
      seen.push_back(std::move(s));
      // The event is stored before the count is compared, so the last one is kept too: with
      // stop_after 2 the first event answers true and the second false.
      return seen.size() < stop_after;
    });
    return seen;
  }
  // A listing of `count` objects that counts what it handed over and stops when told.
  void ListsObjects(int count) {
    // The hook runs after this function has returned, so count is captured by value; a reference
    // to it would dangle.
    hooks_->list = [this, count](const CallContext&, const tfplugin::ListRequest&, tfplugin::ListResults& results,
                                 tfplugin::ListResponse&) {
      for (int i = 1; i <= count; ++i) {
        tfplugin::ListResult r = Found(results, std::to_string(i));
        // Counted before Send, because the event's callback reads the counter during Send and
        // would otherwise see one too few.
        ++handed_over_;
        // False means no more results are wanted, whether for the limit, a host that stopped
        // reading or a cancelled call.
        if (!results.Send(std::move(r))) return;
      }
    };
  }

  std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
  std::unique_ptr<ProviderServer> server_;
  int handed_over_ = 0;
};

TEST_F(ListResourceTest, TheListTypesAreOfferedWithTheirConfigSchema) {
  auto meta = server().GetMetadata({}, {});
  EXPECT_THAT(meta.list_resources, ElementsAre("fake_named"));
  auto schema = server().GetProviderSchema({}, {});
  // Has to hold before the next check, since at() throws for a missing key.
  ASSERT_EQ(schema.list_resource_schemas.count("fake_named"), 1u);
  EXPECT_EQ(schema.list_resource_schemas.at("fake_named")->type(), NamedListSchema().type());
  EXPECT_FALSE(schema.server_capabilities.generate_resource_config);
}

TEST_F(ListResourceTest, EachResultGoesOutTheMomentItIsHandedOver) {
  ListsObjects(3);
  // The limit of 100 is far above the three objects, so the listing ends because the type has no
  // more.
  const auto seen = List(Config(nullptr), true, 100);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string id = std::to_string(i + 1);
    SCOPED_TRACE(id);
    // Sent before the next result was even made: nothing is collected.
    EXPECT_EQ(seen[i].handed_over, i + 1);
    // Only "id" is given here, since Found leaves "zone" unset.
    EXPECT_EQ(seen[i].identity, Value::Object(NamedIdentityType(), {{"id", Value::String(id)}}));
    EXPECT_EQ(seen[i].display_name, "t-" + id);
    EXPECT_EQ(seen[i].resource, Thing(id.c_str(), ("n-" + id).c_str()));
    EXPECT_THAT(seen[i].summaries, IsEmpty());
  }
}

TEST_F(ListResourceTest, TheObjectGoesOutOnlyWhenAskedFor) {
  // Found fills the object all the same, so its absence below is the framework's doing.
  ListsObjects(1);
  const auto seen = List(Config(nullptr), false, 100);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].identity.has_value());
  EXPECT_FALSE(seen[0].resource.has_value());
}

TEST_F(ListResourceTest, TheLimitEndsTheListing) {
  ListsObjects(10);
  // The third Send delivers its result and already answers false. The type therefore stops at 3 of
  // its 10 objects instead of making a fourth just to learn that the limit is reached.
  const auto seen = List(Config(nullptr), false, 3);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(handed_over_, 3);  // the type was told to stop at once

  // So does a host that stops reading (it cancels the stream at its limit).
  handed_over_ = 0;
  // The limit is out of reach here, so it is the callback's false on the second event that comes
  // back to the type through Send.
  const auto stopped = List(Config(nullptr), false, 100, 2);
  EXPECT_EQ(stopped.size(), 2u);
  EXPECT_EQ(handed_over_, 2);

  // A limit of zero lists nothing; the type is not even asked.
  handed_over_ = 0;
  EXPECT_THAT(List(Config(nullptr), false, 0), IsEmpty());
  EXPECT_EQ(handed_over_, 0);
  // Three listings ran but only two configured the list type: a limit of zero ends before
  // Configure.
  EXPECT_THAT(hooks_->configured_with, testing::SizeIs(2));
}

TEST_F(ListResourceTest, ACancelledCallEndsTheListing) {
  ListsObjects(10);
  int polls = 0;
  rpc::CallInfo call;
  // Answers false to the first two polls and true from the third on, so the call starts normally
  // and is cancelled on the way.
  call.cancelled_by_host = [&] { return ++polls > 2; };
  const auto seen = List(Config(nullptr), false, 100, 1000, call);
  // How many results get through depends on how often the framework polls, so the test only asks
  // that the listing did not run to its end.
  EXPECT_LT(seen.size(), 10u);
  EXPECT_LT(handed_over_, 10);
}

TEST_F(ListResourceTest, AFailureHalfWayComesAfterTheResultsSoFar) {
  // Returns normally after adding the error, so both results are already out when the framework
  // learns of the failure.
  hooks_->list = [](const CallContext&, const tfplugin::ListRequest&, tfplugin::ListResults& results,
                    tfplugin::ListResponse& resp) {
    EXPECT_TRUE(results.Send(Found(results, "1")));
    EXPECT_TRUE(results.Send(Found(results, "2")));
    resp.diagnostics.AddError("List things failed", "the answer broke off");
  };
  const auto seen = List(Config(nullptr), false, 100);
  // Two results and one closing event, which has diagnostics and no identity.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].identity.has_value());
  EXPECT_TRUE(seen[1].identity.has_value());
  EXPECT_FALSE(seen[2].identity.has_value());
  EXPECT_THAT(seen[2].summaries, ElementsAre("List things failed"));
}

TEST_F(ListResourceTest, AResultWithoutWhatTheHostNeedsEndsTheListingWithAnError) {
  struct Case {
    std::string name;
    bool include;
    // Damages a result that was complete, so that each case lacks just one thing.
    std::function<void(tfplugin::ListResult&)> spoil;
    std::string summary;
  };
  // In the second case "id" is still known, so one unknown attribute is enough to refuse an
  // identity. In the last the result is complete and its own error decides, under its own summary.
  const std::vector<Case> cases = {
      {"no identity", false, [](tfplugin::ListResult& r) { r.identity.RemoveResource(); },
       "Missing Resource Identity In List Result"},
      {"an unknown identity", false,
       [](tfplugin::ListResult& r) {
         (void)r.identity.SetAttribute(Path::Root("zone"), Value::Unknown(Type::String()));
       },
       "Missing Resource Identity In List Result"},
      {"no object when asked for", true, [](tfplugin::ListResult& r) { r.resource.RemoveResource(); },
       "Missing Resource Object In List Result"},
      {"a result's own error", false,
       [](tfplugin::ListResult& r) { r.diagnostics.AddError("Bad thing", "this one is broken"); }, "Bad thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true, so the check at the end also fails if the third Send was never reached.
    bool later = true;
    hooks_->list = [&](const CallContext&, const tfplugin::ListRequest&, tfplugin::ListResults& results,
                       tfplugin::ListResponse& resp) {
      EXPECT_TRUE(results.Send(Found(results, "1")));
      tfplugin::ListResult bad = Found(results, "2");
      c.spoil(bad);
      // The refused result ends the listing for good: the sound one sent after it gets false as
      // well.
      EXPECT_FALSE(results.Send(std::move(bad)));
      later = results.Send(Found(results, "3"));
      resp.diagnostics.AddWarning("Not sent", "the listing already failed");
    };
    const auto seen = List(Config(nullptr), c.include, 100);
    // The first result and one error. Neither the third result nor the warning added after the
    // failure makes a further event.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].identity.has_value());
    EXPECT_FALSE(seen[1].identity.has_value());
    EXPECT_THAT(seen[1].summaries, ElementsAre(c.summary));
    EXPECT_FALSE(later);
  }
}

TEST_F(ListResourceTest, WhatCannotBeListedIsReportedAsTheOnlyEvent) {
  // An unknown type, a config of another shape, a failing validator, a negative limit, a type that throws.
  hooks_->list = [](const CallContext&, const tfplugin::ListRequest&, tfplugin::ListResults&, tfplugin::ListResponse&) {
    // Only the last case gets this far. If one of the others slipped past its check, it would show
    // as "Unexpected Provider Error" instead of its own summary.
    throw std::runtime_error("boom");
  };
  struct Case {
    rpc::ListResource::Request req;
    std::string summary;
  };
  // A well-formed object whose only attribute the list's schema does not have.
  const Value wrong = Value::Object(Type::Object({{"other", Type::String()}}), {{"other", Value::String("x")}});
  const std::vector<Case> cases = {
      {{"fake_missing", Wire(Config(nullptr)), false, 10}, "List Resource Type Not Found"},
      {{"fake_named", Wire(wrong), false, 10}, "Unable to Read Value"},
      {{"fake_named", Wire(Config("")), false, 10}, "Invalid Attribute Value Length"},
      {{"fake_named", Wire(Config(nullptr)), false, -1}, "Invalid List Limit"},
      {{"fake_named", Wire(Config(nullptr)), false, 10}, "Unexpected Provider Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    std::vector<rpc::ListResource::Event> events;
    // Called directly instead of through List, because ListResource also returns the diagnostics
    // it sent; the event and the return value have to agree.
    Diagnostics sent = server().ListResource(c.req, {}, [&](rpc::ListResource::Event&& e) {
      events.push_back(std::move(e));
      return true;
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].identity.has_value());
    EXPECT_THAT(Summaries(events[0].diagnostics), ElementsAre(c.summary));
    EXPECT_THAT(Summaries(sent), ElementsAre(c.summary));
  }
}

TEST_F(ListResourceTest, TheTypeGetsTheConfigAndTheSettings) {
  std::optional<tfplugin::ListRequest> asked;
  // Copies the request, so the checks can be made once the listing is over.
  hooks_->list = [&](const CallContext&, const tfplugin::ListRequest& req, tfplugin::ListResults&,
                     tfplugin::ListResponse&) { asked = req; };
  List(Config("web"), true, 7);
  // Fails when the hook was never called, and guards the accesses below.
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->config.raw(), Config("web"));
  EXPECT_TRUE(asked->include_resource);
  EXPECT_EQ(asked->limit, 7);
}

TEST_F(ListResourceTest, ValidationChecksTheConfigAndTheSettingsWhenSent) {
  // Both settings arrive as encoded values and not as a plain bool and integer, so a test can send
  // an unknown or one of the wrong type, or leave them out.
  auto validate = [&](const Value& config, std::optional<Value> include, std::optional<Value> limit) {
    rpc::ValidateListResourceConfig::Request req{"fake_named", Wire(config)};
    if (include) req.include_resource_object = Wire(*include);
    if (limit) req.limit = Wire(*limit);
    return Summaries(server().ValidateListResourceConfig(req, {}).diagnostics);
  };
  EXPECT_THAT(validate(Config("web"), std::nullopt, std::nullopt), IsEmpty());
  EXPECT_THAT(validate(Config(nullptr), Value::Bool(true), Value::Int64(5)), IsEmpty());
  // An unknown setting passes, since its value may only be settled later.
  EXPECT_THAT(validate(Config(nullptr), Value::Unknown(Type::Bool()), Value::Unknown(Type::Number())), IsEmpty());
  EXPECT_THAT(validate(Config(""), std::nullopt, std::nullopt), ElementsAre("Invalid Attribute Value Length"));
  EXPECT_THAT(validate(Config(nullptr), std::nullopt, Value::Int64(-3)), ElementsAre("Invalid List Limit"));
  // A limit has to be a whole number, so 1.5 gets the same summary as a negative one.
  EXPECT_THAT(validate(Config(nullptr), std::nullopt, Value::NumberValue(*tfplugin::Number::FromDouble(1.5))),
              ElementsAre("Invalid List Limit"));
  // Text is not converted to a bool, so this fails as a value that cannot be read.
  EXPECT_THAT(validate(Config(nullptr), Value::String("yes"), std::nullopt), ElementsAre("Unable to Read Value"));
  auto unknown_type = server().ValidateListResourceConfig({"fake_missing", Wire(Config(nullptr))}, {});
  EXPECT_THAT(Summaries(unknown_type.diagnostics), ElementsAre("List Resource Type Not Found"));
}

TEST_F(ListResourceTest, GeneratedConfigurationIsNotOfferedAndSaysSo) {
  auto resp = server().GenerateResourceConfig({"fake_named"}, {});
  // Has to hold before the first diagnostic is indexed below.
  ASSERT_THAT(Summaries(resp.diagnostics), ElementsAre("Generate Resource Config Not Supported"));
  EXPECT_THAT(resp.diagnostics.items()[0].detail, HasSubstr("fake_named"));
}

// A provider whose list type has no managed type of its name with an identity.
class OrphanListProvider : public testsupport::fake::FakeProvider {
 public:
  // The base is built first and takes a copy, so moving the parameter into the member afterwards
  // is fine. A pointer of its own is needed because the base keeps its hooks private.
  explicit OrphanListProvider(std::shared_ptr<Hooks> hooks) : FakeProvider(hooks), hooks_(std::move(hooks)) {}
  std::vector<tfplugin::ResourceFactory> Resources() override {
    auto hooks = hooks_;
    // Has the right name but no identity, while the inherited ListResources still offers
    // "fake_named". The identity is thus the one thing missing.
    return {[hooks] { return std::make_unique<testsupport::fake::ThingResource>(hooks, "_named"); }};
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

TEST(ListResourceCatalogTest, AListTypeNeedsAManagedTypeOfItsNameWithAnIdentity) {
  auto hooks = std::make_shared<Hooks>();
  ProviderServer server([hooks] { return std::make_unique<OrphanListProvider>(hooks); });
  auto meta = server.GetMetadata({}, {});
  // The list type is left out of the answer and the reason is reported beside it; the call itself
  // still returns.
  EXPECT_THAT(meta.list_resources, IsEmpty());
  EXPECT_THAT(Summaries(meta.diagnostics), ElementsAre("Invalid List Resource"));
}

}  // namespace
