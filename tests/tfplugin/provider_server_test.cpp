// The framework's rules between the host and the object types, driven in
// process with plain C++ fakes (no wire, no protobuf).
#include "internal/tfplugin/provider_server.h"

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/tfplugin_printers.h"
#include "tests/tfplugin/fake_provider.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::Summaries;
using testsupport::fake::FakeProviderFactory;
using testsupport::fake::Hooks;
using testsupport::fake::Items;
using testsupport::fake::Received;
using testsupport::fake::Thing;
using testsupport::fake::ThingType;
using testsupport::fake::Wire;
using tfplugin::CallContext;
using tfplugin::Diagnostic;
using tfplugin::Diagnostics;
using tfplugin::Path;
using tfplugin::Type;
using tfplugin::Value;
using tfplugin::internal::ProviderServer;
namespace rpc = tfplugin::internal::rpc;

// The tests assign callbacks to the fields of hooks_, send one request through a helper or
// server(), and compare the answer. GoogleTest builds a new fixture for each test, so neither
// callbacks nor an earlier provider configuration carry over from one test to the next.
class ProviderServerTest : public testing::Test {
 protected:
  // The server is built on first use and then kept, so successive calls in one test see the same
  // server state. Tests that configure the provider and then apply depend on that.
  ProviderServer& server() {
    if (!server_) server_ = std::make_unique<ProviderServer>(FakeProviderFactory(hooks_));
    return *server_;
  }

  // The prior and planned values choose the operation: a null prior with a planned object is a
  // create, two objects are an update, and an object with a null plan is a delete. The planned
  // value fills two request fields, so both always agree here. The text "private" is what tests
  // later look for in private_state.
  rpc::ApplyResourceChange::Response Apply(const Value& prior, const Value& planned,
                                           const std::string& type = "fake_thing", rpc::CallInfo call = {}) {
    return server().ApplyResourceChange({type, Wire(prior), Wire(planned), Wire(planned), "private"}, call);
  }
  rpc::ReadDataSource::Response ReadItems(const Value& config) {
    return server().ReadDataSource({"fake_items", Wire(config)}, {});
  }
  rpc::ImportResourceState::Response Import(const std::string& type, const std::string& id) {
    return server().ImportResourceState({type, id}, {});
  }

  // The factory receives this same pointer, so a callback assigned after the server exists still
  // takes effect on the next call. Change the fields of the object; pointing hooks_ at a new one
  // once the server is built would leave the provider with the old one.
  std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
  std::unique_ptr<ProviderServer> server_;
};

TEST_F(ProviderServerTest, OffersAnOptionalSchemaCallAndDestroyPlans) {
  // Both calls must announce the same capabilities, so one loop checks the two answers. The braced
  // list holds copies that live until the loop ends, which keeps the reference valid although the
  // responses are temporaries.
  for (const rpc::ServerCapabilities& caps :
       {server().GetMetadata({}, {}).server_capabilities, server().GetProviderSchema({}, {}).server_capabilities}) {
    EXPECT_TRUE(caps.get_provider_schema_optional);
    EXPECT_TRUE(caps.plan_destroy);
    EXPECT_FALSE(caps.move_resource_state);  // no MoveResourceState here
  }
}

// A null proposed value asks for a destroy. The answer has to hold a state that is present and
// null, which differs from an absent planned_state, and the private bytes must come back
// unchanged.
TEST_F(ProviderServerTest, ADestroyIsPlannedAsANullState) {
  const Type type = ThingType();
  const Value prior = Thing("t1", "a");
  const Value none = Value::Null(type);
  auto plan = server().PlanResourceChange({"fake_thing", Wire(prior), Wire(none), Wire(none), "private"}, {});
  EXPECT_THAT(Summaries(plan.diagnostics), IsEmpty());
  ASSERT_TRUE(plan.planned_state.has_value());
  EXPECT_TRUE(plan.planned_state->IsNull());
  EXPECT_THAT(plan.requires_replace, IsEmpty());
  EXPECT_EQ(plan.planned_private, "private");
}

TEST_F(ProviderServerTest, CatalogAnswersMetadataAndSchemas) {
  auto meta = server().GetMetadata({}, {});
  // ElementsAre compares position by position, so this also fixes the order in which the type
  // names are listed. A type added to the fake provider has to be added here at its place.
  EXPECT_THAT(meta.resources, ElementsAre("fake_named", "fake_plain", "fake_thing"));
  EXPECT_THAT(meta.data_sources, ElementsAre("fake_items"));
  EXPECT_TRUE(meta.diagnostics.empty());

  auto schema = server().GetProviderSchema({}, {});
  ASSERT_NE(schema.provider, nullptr);
  EXPECT_EQ(schema.provider->type(), Type::Object({{"endpoint", Type::String()}}));
  // This has to be an ASSERT: at() in the next check throws when the key is missing, which would
  // hide the real failure.
  ASSERT_EQ(schema.resource_schemas.count("fake_thing"), 1u);
  EXPECT_EQ(schema.resource_schemas.at("fake_thing")->type(), ThingType());
  EXPECT_EQ(schema.data_source_schemas.size(), 1u);
}

// The create callback sets neither a state nor an error. The server must then add its own error
// and answer with the null prior state, so the host does not record an object that nobody
// confirmed.
TEST_F(ProviderServerTest, ApplyCreateWithoutStateOrErrorIsReported) {
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest&, tfplugin::CreateResponse&) {};
  auto resp = Apply(Value::Null(ThingType()), Thing(nullptr, "a"));
  ASSERT_THAT(Summaries(resp.diagnostics), ElementsAre("Missing Resource State After Create"));
  EXPECT_THAT(resp.diagnostics.items()[0].detail,
              HasSubstr("returned no resource state after having no errors in the resource creation"));
  ASSERT_TRUE(resp.new_state.has_value());
  EXPECT_EQ(Received(resp.new_state), Value::Null(ThingType()));
  EXPECT_EQ(resp.private_state, "private");
}

// Here the state is missing too, but the resource has already said why. ElementsAre with a single
// entry proves that the "Missing Resource State After Create" error is not added on top.
TEST_F(ProviderServerTest, ApplyCreateThatFailsReportsOnlyItsOwnError) {
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest&, tfplugin::CreateResponse& resp) {
    resp.diagnostics.AddError("Create thing failed", "status=500");
  };
  auto resp = Apply(Value::Null(ThingType()), Thing(nullptr, "a"));
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Create thing failed"));
  EXPECT_EQ(Received(resp.new_state), Value::Null(ThingType()));
}

// Three updates from name "a" to name "b". A callback that does nothing yields the plan, since the
// response state starts as the plan. Removing the state without an error yields the server's own
// error and the prior state. Removing it along with an error yields just that error, again with
// the prior state.
TEST_F(ProviderServerTest, ApplyUpdateStartsFromThePlanAndKeepsThePriorStateWhenTheResourceRemovesIt) {
  const Value prior = Thing("id-1", "a");
  const Value planned = Thing("id-1", "b");
  hooks_->update = [](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse&) {};
  auto untouched = Apply(prior, planned);
  EXPECT_TRUE(untouched.diagnostics.empty());
  EXPECT_EQ(Received(untouched.new_state), planned);

  hooks_->update = [](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    resp.state.RemoveResource();
  };
  auto removed = Apply(prior, planned);
  ASSERT_THAT(Summaries(removed.diagnostics), ElementsAre("Missing Resource State After Update"));
  EXPECT_EQ(Received(removed.new_state), prior);

  hooks_->update = [](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    resp.diagnostics.AddError("Update thing failed", "status=409");
    resp.state.RemoveResource();
  };
  auto failed = Apply(prior, planned);
  EXPECT_THAT(Summaries(failed.diagnostics), ElementsAre("Update thing failed"));
  EXPECT_EQ(Received(failed.new_state), prior);
}

TEST_F(ProviderServerTest, ApplyUpdateStartsFromThePriorStateWhenTheResourceSaysSo) {
  // This must be set before the first call to server() in the test, because the start is a
  // property of the resource type and not of a single request.
  hooks_->update_start = tfplugin::UpdateStart::kPriorState;
  const Value prior = Thing("id-1", "a");
  // The unknown id makes the two possible starting points easy to tell apart: a response begun
  // from the plan would hold an unknown id and name "b", one begun from the prior state holds
  // "id-1" and "a".
  const Value planned =
      Value::Object(ThingType(), {{"id", Value::Unknown(Type::String())}, {"name", Value::String("b")}});
  Value seen;
  // Copying the state at the moment the callback runs checks the starting value itself. The
  // returned state alone could not show whether the server had replaced it afterwards.
  hooks_->update = [&](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    seen = resp.state.raw();
  };
  auto untouched = Apply(prior, planned);
  EXPECT_TRUE(untouched.diagnostics.empty());
  EXPECT_EQ(seen, prior);
  EXPECT_EQ(Received(untouched.new_state), prior);

  // A failed update leaves the prior state, never the plan's unknowns.
  hooks_->update = [](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    resp.diagnostics.AddError("Update thing failed", "status=500");
  };
  auto failed = Apply(prior, planned);
  EXPECT_THAT(Summaries(failed.diagnostics), ElementsAre("Update thing failed"));
  EXPECT_EQ(Received(failed.new_state), prior);
  // Other types keep the default.
  hooks_->update = [&](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    seen = resp.state.raw();
  };
  // The hook setting is still kPriorState, yet fake_plain sees the planned name "b". The choice
  // therefore belongs to the resource type, and a type that does not make it starts from the plan.
  Apply(prior, Thing("id-1", "b"), "fake_plain");
  EXPECT_EQ(seen, Thing("id-1", "b"));
}

// An empty delete callback counts as success, so the resource does not have to remove the state
// itself: the server answers null. After an error the object may still exist, so the prior state
// has to stay for a later attempt.
TEST_F(ProviderServerTest, ApplyDeleteNullsTheStateOnlyOnSuccess) {
  const Value prior = Thing("id-1", "a");
  // The check runs inside the callback because the request is visible only there. It shows that a
  // delete is handed the prior state, as the planned value is null and could not identify the
  // object.
  hooks_->del = [](const CallContext&, const tfplugin::DeleteRequest& req, tfplugin::DeleteResponse&) {
    EXPECT_EQ(req.state.raw(), Thing("id-1", "a"));
  };
  auto deleted = Apply(prior, Value::Null(ThingType()));
  EXPECT_TRUE(deleted.diagnostics.empty());
  EXPECT_EQ(Received(deleted.new_state), Value::Null(ThingType()));

  hooks_->del = [](const CallContext&, const tfplugin::DeleteRequest&, tfplugin::DeleteResponse& resp) {
    resp.diagnostics.AddError("Delete thing failed", "status=500");
  };
  auto failed = Apply(prior, Value::Null(ThingType()));
  EXPECT_THAT(Summaries(failed.diagnostics), ElementsAre("Delete thing failed"));
  EXPECT_EQ(Received(failed.new_state), prior);
}

// Each case finishes the read in a different way and lists the diagnostics and the presence of a
// state that must follow. An error of any kind withholds the state, while a warning alone lets it
// through.
TEST_F(ProviderServerTest, ReadDataSourceGivesTheHostOnlyAWhollyKnownState) {
  struct Case {
    const char* name;
    std::function<void(tfplugin::DataSourceReadResponse&)> read;
    std::vector<std::string> summaries;
    bool has_state;
  };
  const std::vector<Case> cases = {
      {"known", [](auto& resp) { (void)resp.state.SetAttribute(Path::Root("value"), Value::String("v")); }, {}, true},
      {"left unknown",
       [](auto& resp) { (void)resp.state.SetAttribute(Path::Root("value"), Value::Unknown(Type::String())); },
       {"Unknown Data Source State"},
       false},
      {"removed", [](auto& resp) { resp.state.RemoveResource(); }, {"Missing Data Source State"}, false},
      {"failed",
       [](auto& resp) {
         // The error comes with an unknown value, so two rules could apply at once. The expected
         // list holds just "List items failed": the unknown state is not reported a second time
         // when the read has already failed.
         resp.diagnostics.AddError("List items failed", "status=500");
         (void)resp.state.SetAttribute(Path::Root("value"), Value::Unknown(Type::String()));
       },
       {"List items failed"},
       false},
      {"warned",
       [](auto& resp) {
         // A warning must not be treated as a failure. This case would break if the server tested
         // for the presence of diagnostics instead of the presence of errors.
         resp.diagnostics.AddWarning("Slow", "the list took long");
         (void)resp.state.SetAttribute(Path::Root("value"), Value::String("v"));
       },
       {"Slow"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback holds a reference to the current case, so it is assigned again on each pass.
    // The cases vector outlives the loop, which keeps that reference valid during the call below.
    hooks_->data_source_read = [&c](const CallContext&, const tfplugin::DataSourceReadRequest& req,
                                    tfplugin::DataSourceReadResponse& resp) {
      // The response starts as the configuration.
      EXPECT_EQ(resp.state.raw(), req.config.raw());
      c.read(resp);
    };
    // The configuration leaves value null, so the "v" expected below can come only from the
    // callback and not from the configuration the response starts with.
    auto resp = ReadItems(Items(Value::String("n"), Value::Null(Type::String())));
    EXPECT_EQ(Summaries(resp.diagnostics), c.summaries);
    // Stops the test on a mismatch, since the next block dereferences the optional state.
    ASSERT_EQ(resp.state.has_value(), c.has_state);
    if (c.has_state) {
      EXPECT_EQ(Decode(*resp.state, testsupport::fake::ItemsType()).first,
                Items(Value::String("n"), Value::String("v")));
    }
  }
}

TEST_F(ProviderServerTest, ImportAnswersOneResourceOrSaysWhyNot) {
  // One callback serves all imports and branches on the id: "nothing" returns an untouched
  // response, "bad" reports an error, and any other id is written to the state. With "abc" the
  // result is Thing("abc", nullptr), because name was not set and stays null.
  hooks_->import = [](const CallContext&, const tfplugin::ImportStateRequest& req,
                      tfplugin::ImportStateResponse& resp) {
    if (req.id == "nothing") return;  // neither state nor error
    if (req.id == "bad") {
      resp.diagnostics.AddError("Import thing failed", "no such thing");
      return;
    }
    (void)resp.state.SetAttribute(Path::Root("id"), Value::String(req.id));
  };
  auto ok = Import("fake_thing", "abc");
  EXPECT_TRUE(ok.diagnostics.empty());
  ASSERT_EQ(ok.imported_resources.size(), 1u);
  EXPECT_EQ(ok.imported_resources[0].type_name, "fake_thing");
  EXPECT_EQ(Received(ok.imported_resources[0].state), Thing("abc", nullptr));

  auto nothing = Import("fake_thing", "nothing");
  EXPECT_THAT(Summaries(nothing.diagnostics), ElementsAre("Missing Resource Import State"));
  EXPECT_THAT(nothing.imported_resources, IsEmpty());

  auto bad = Import("fake_thing", "bad");
  EXPECT_THAT(Summaries(bad.diagnostics), ElementsAre("Import thing failed"));
  EXPECT_THAT(bad.imported_resources, IsEmpty());

  // The import callback is still assigned, but fake_plain does not offer import, so the server
  // answers by itself. The last request goes one step further back: its type name is not in the
  // catalog at all.
  auto plain = Import("fake_plain", "abc");
  EXPECT_THAT(Summaries(plain.diagnostics), ElementsAre("Resource Import Not Implemented"));

  auto unknown = Import("fake_other", "abc");
  EXPECT_THAT(Summaries(unknown.diagnostics), ElementsAre("Resource Type Not Found"));
}

// Exceptions must not leave the server through a call. Each entry triggers a throw in a different
// callback and expects exactly one error, with fixed text that carries the name of the RPC.
TEST_F(ProviderServerTest, AnythingThrownBecomesAnErrorDiagnosticNamingTheRpc) {
  // The generic parameter pack lets one lambda fit callbacks of different signatures.
  auto thrower = [](auto&&...) { throw std::runtime_error("boom"); };
  hooks_->provider_configure = thrower;
  hooks_->create = thrower;
  hooks_->read = thrower;
  hooks_->import = thrower;
  // An int does not derive from std::exception, so a handler for that class alone would let it
  // pass. The server needs a catch-all as well.
  hooks_->data_source_read = [](auto&&...) { throw 42; };  // not even an exception type
  const Value config = Value::Object(Type::Object({{"endpoint", Type::String()}}), {});

  struct Case {
    const char* rpc;
    std::function<Diagnostics()> call;
  };
  const std::vector<Case> cases = {
      {"ConfigureProvider",
       [&] {
         return server().ConfigureProvider({"1.11.0", Wire(config)}, {}).diagnostics;
       }},
      {"ApplyResourceChange", [&] { return Apply(Value::Null(ThingType()), Thing(nullptr, "a")).diagnostics; }},
      {"ReadResource",
       [&] {
         return server().ReadResource({"fake_thing", Wire(Thing("id-1", "a")), ""}, {}).diagnostics;
       }},
      {"ImportResourceState", [&] { return Import("fake_thing", "abc").diagnostics; }},
      {"ReadDataSource", [&] { return ReadItems(Items(Value::String("n"), Value::Null(Type::String()))).diagnostics; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpc);
    const Diagnostics diags = c.call();
    // One item is the whole list: after a throw in create, the server does not also complain that
    // the state is missing.
    ASSERT_EQ(diags.items().size(), 1u);
    const Diagnostic& d = diags.items()[0];
    EXPECT_EQ(d.severity, Diagnostic::Severity::kError);
    EXPECT_EQ(d.summary, "Unexpected Provider Error");
    // For "ReadResource" the text is "The provider failed unexpectedly while handling
    // ReadResource. This is a bug in the provider." The exact comparison also shows that the
    // exception's own "boom" does not reach the host.
    EXPECT_EQ(d.detail, std::string("The provider failed unexpectedly while handling ") + c.rpc +
                            ". This is a bug in the provider.");
  }

  // What was answered before the throw stays: an apply keeps the prior state.
  hooks_->update = thrower;
  auto apply = Apply(Thing("id-1", "a"), Thing("id-1", "b"));
  EXPECT_EQ(Received(apply.new_state), Thing("id-1", "a"));
  EXPECT_EQ(apply.private_state, "private");
}

// The recorded configured_with list tells which provider data each object was given. Three
// operations run: a create before any configuration, then a create and a data source read after
// one accepted and one refused configuration.
TEST_F(ProviderServerTest, ObjectTypesAreConfiguredWithTheLastGoodProviderData) {
  const Type provider_type = Type::Object({{"endpoint", Type::String()}});
  hooks_->provider_configure = [](const CallContext&, const tfplugin::ProviderConfigureRequest& req,
                                  tfplugin::ProviderConfigureResponse& resp) {
    EXPECT_EQ(req.terraform_version, "1.11.0");
    const std::string endpoint = req.config.raw().GetAttr("endpoint").AsString();
    if (endpoint == "refuse") {
      resp.diagnostics.AddError("Refused", "not this one");
      // Data is set together with an error on purpose. If the server stored it regardless, the
      // second create would record "never seen" in place of "resources:one".
      resp.resource_data = std::string("never seen");
      return;
    }
    // Resources and data sources receive separate values. Both expressions produce a std::string,
    // which matters because the std::any_cast calls below need exactly the stored type and throw
    // on any other.
    resp.resource_data = "resources:" + endpoint;
    resp.data_source_data = "data sources:" + endpoint;
  };
  auto configure = [&](const char* endpoint) {
    return server().ConfigureProvider(
        {"1.11.0", Wire(Value::Object(provider_type, {{"endpoint", Value::String(endpoint)}}))}, {});
  };
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest& req, tfplugin::CreateResponse& resp) {
    resp.state = req.plan;
  };
  hooks_->data_source_read = [](auto&&...) {};

  Apply(Value::Null(ThingType()), Thing("x", "a"));  // before any configuration
  EXPECT_TRUE(configure("one").diagnostics.empty());
  EXPECT_THAT(Summaries(configure("refuse").diagnostics), ElementsAre("Refused"));
  Apply(Value::Null(ThingType()), Thing("x", "a"));
  ReadItems(Items(Value::String("n"), Value::String("v")));

  // Entry 0 has no value because nothing was configured yet. Entry 1 comes from the create after
  // the refusal and still holds "resources:one". Entry 2 comes from the read and holds the data
  // source value. The size is asserted first, as the indexes below depend on it.
  ASSERT_EQ(hooks_->configured_with.size(), 3u);
  EXPECT_FALSE(hooks_->configured_with[0].has_value());
  EXPECT_EQ(std::any_cast<std::string>(hooks_->configured_with[1]), "resources:one");
  EXPECT_EQ(std::any_cast<std::string>(hooks_->configured_with[2]), "data sources:one");
}

TEST_F(ProviderServerTest, DiagnosticsLeaveThroughTheMaskOfTheLastGoodConfiguration) {
  const Type provider_type = Type::Object({{"endpoint", Type::String()}});
  hooks_->provider_configure = [](const CallContext&, const tfplugin::ProviderConfigureRequest& req,
                                  tfplugin::ProviderConfigureResponse& resp) {
    const std::string secret = req.config.raw().GetAttr("endpoint").AsString();
    // The secret is captured by value because the server keeps the mask long after this callback
    // has returned. The loop searches from the start after each replacement, so it needs a secret
    // that is not empty and does not occur in "***"; both endpoints used here fit. "About
    // s3cret-1" becomes "About ***".
    resp.diagnostic_mask = [secret](std::string_view text) {
      std::string out(text);
      for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret))
        out.replace(at, secret.size(), "***");
      return out;
    };
    // The warning is added in the same response that supplies the mask, so the test can see
    // whether a configuration's own diagnostics already pass through it.
    resp.diagnostics.AddWarning("About " + secret, "configured with " + secret);
    if (secret.starts_with("refuse")) resp.diagnostics.AddError("Refused", secret + " is refused");
  };
  auto configure = [&](const char* endpoint) {
    return server().ConfigureProvider(
        {"1.11.0", Wire(Value::Object(provider_type, {{"endpoint", Value::String(endpoint)}}))}, {});
  };
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest&, tfplugin::CreateResponse& resp) {
    // The detail names both endpoints so that the output shows which mask is active: none leaves
    // both, the first configuration's hides just s3cret-1, and the refused one's would hide
    // refuse-2 instead.
    resp.diagnostics.AddError("Create failed: s3cret-1", "the service echoed s3cret-1 and refuse-2");
  };

  // Before any configuration, nothing is masked.
  EXPECT_EQ(Apply(Value::Null(ThingType()), Thing(nullptr, "a")).diagnostics.items()[0].detail,
            "the service echoed s3cret-1 and refuse-2");
  const auto good = configure("s3cret-1");
  ASSERT_EQ(good.diagnostics.items().size(), 1u);
  EXPECT_EQ(good.diagnostics.items()[0].summary, "About ***");
  EXPECT_EQ(good.diagnostics.items()[0].detail, "configured with ***");
  // A failed configuration masks its own diagnostics, and changes nothing after it.
  const auto refused = configure("refuse-2");
  // The refused configuration gives the warning first and the error second, which is why the error
  // is read at index 1.
  ASSERT_EQ(refused.diagnostics.items().size(), 2u);
  EXPECT_EQ(refused.diagnostics.items()[1].detail, "*** is refused");
  const auto created = Apply(Value::Null(ThingType()), Thing(nullptr, "a"));
  ASSERT_EQ(created.diagnostics.items().size(), 1u);
  EXPECT_EQ(created.diagnostics.items()[0].summary, "Create failed: ***");
  // "refuse-2" stays readable here, which proves that the mask of the refused configuration was
  // dropped, and "***" proves that the mask of the earlier good one is still in use.
  EXPECT_EQ(created.diagnostics.items()[0].detail, "the service echoed *** and refuse-2");
}

// Configuring the resource object comes before the operation itself. When that step reports an
// error, create must not run, and the host gets the configure error with the null prior state and
// no further message about a missing state.
TEST_F(ProviderServerTest, AFailedObjectConfigureStopsTheOperation) {
  bool created = false;
  hooks_->configure = [](const CallContext&, const tfplugin::ConfigureRequest&, tfplugin::ConfigureResponse& resp) {
    resp.diagnostics.AddError("Unexpected Resource Configure Type", "wrong data");
  };
  hooks_->create = [&created](auto&&...) { created = true; };
  auto resp = Apply(Value::Null(ThingType()), Thing(nullptr, "a"));
  EXPECT_FALSE(created);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Unexpected Resource Configure Type"));
  EXPECT_EQ(Received(resp.new_state), Value::Null(ThingType()));
}

TEST_F(ProviderServerTest, ValuesThatDoNotMatchTheSchemaAreReportedNotPassedOn) {
  bool read = false;
  hooks_->read = [&read](auto&&...) { read = true; };
  // The object has a single attribute, "other", which the fake_thing schema does not define.
  // Decoding has to fail before the resource is called, so the read flag stays false.
  const Value wrong = Value::Object(Type::Object({{"other", Type::String()}}), {{"other", Value::String("x")}});
  auto resp = server().ReadResource({"fake_thing", Wire(wrong), "opaque"}, {});
  EXPECT_FALSE(read);
  ASSERT_THAT(Summaries(resp.diagnostics), ElementsAre("Unable to Read Value"));
  EXPECT_THAT(resp.diagnostics.items()[0].detail, HasSubstr("The current state sent by the host could not be read"));
  // The state is absent and not null. A null state would tell the host that the object is gone,
  // although the server merely failed to read what it was sent.
  EXPECT_FALSE(resp.new_state.has_value());
  EXPECT_EQ(resp.private_state, "opaque");

  // JSON is read when there is no msgpack; neither means null.
  auto json = server().ValidateResourceConfig(
      {"fake_thing", tfplugin::internal::DynamicValue::View("", R"({"id":null,"name":"n"})")}, {});
  EXPECT_TRUE(json.diagnostics.empty());
  // The empty braces send neither encoding. In contrast to the failed decoding above, this
  // succeeds and answers with a null state that is present.
  auto none = server().ReadResource({"fake_thing", {}, ""}, {});
  EXPECT_TRUE(none.diagnostics.empty());
  EXPECT_FALSE(read);  // a gone object is not refreshed
  EXPECT_EQ(Received(none.new_state), Value::Null(ThingType()));
}

TEST_F(ProviderServerTest, StopAndTheHostsCancellationReachTheCallContext) {
  std::vector<bool> seen;
  // The stop is issued while the apply is still on the call stack, so StopOperations must return
  // without waiting for running calls. The same context answers false and then true, which means
  // it looks up the cancellation each time and does not copy it at the start.
  hooks_->create = [&](const CallContext& ctx, const tfplugin::CreateRequest&, tfplugin::CreateResponse& resp) {
    seen.push_back(ctx.Cancelled());
    server().StopOperations();  // as if StopProvider arrived while the call runs
    seen.push_back(ctx.Cancelled());
    resp.diagnostics.AddError("Stopped", "");
  };
  Apply(Value::Null(ThingType()), Thing(nullptr, "a"));
  EXPECT_THAT(seen, ElementsAre(false, true));

  // A call after the stop starts uncancelled; the host's own cancellation reaches it.
  seen.clear();
  bool host_cancelled = false;
  hooks_->create = [&](const CallContext& ctx, const tfplugin::CreateRequest&, tfplugin::CreateResponse&) {
    seen.push_back(ctx.Cancelled());
    host_cancelled = true;
    seen.push_back(ctx.Cancelled());
  };
  // The host's cancellation is passed as a function that reads host_cancelled by reference. The
  // callback flips the variable between its two queries, so the second answer can be true only if
  // the context asks the host again.
  Apply(Value::Null(ThingType()), Thing(nullptr, "a"), "fake_thing", rpc::CallInfo{[&] { return host_cancelled; }, {}});
  EXPECT_THAT(seen, ElementsAre(false, true));

  // StopProvider answers without an error text.
  EXPECT_EQ(server().StopProvider({}, {}).error, "");
}

TEST_F(ProviderServerTest, PlanKeepsThePrivateStateAndNamesReplacements) {
  // A null prior makes this a plan for a create. The proposed id is null, and the server turns it
  // into unknown, while the given name "a" is kept. With no prior object there is nothing to
  // replace.
  auto resp = server().PlanResourceChange(
      {"fake_thing", Wire(Value::Null(ThingType())), Wire(Thing(nullptr, "a")), Wire(Thing(nullptr, "a")), "opaque"},
      {});
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(resp.planned_private, "opaque");
  // The computed id is unknown until the create.
  EXPECT_EQ(resp.planned_state,
            Value::Object(ThingType(), {{"id", Value::Unknown(Type::String())}, {"name", Value::String("a")}}));
  EXPECT_THAT(resp.requires_replace, IsEmpty());
}

TEST_F(ProviderServerTest, PlanLetsTheResourceRefineOrRefuseIt) {
  int calls = 0;
  // The hook counts its calls, refuses the name "bad" and otherwise changes the plan. It returns
  // before filling requires_replace when it refuses, which the second plan below relies on.
  hooks_->modify_plan = [&](const CallContext&, const tfplugin::ModifyPlanRequest& req,
                            tfplugin::ModifyPlanResponse& resp) {
    ++calls;
    EXPECT_FALSE(hooks_->configured_with.empty());  // configured before it is asked
    if (req.config.raw().GetAttr("name") == Value::String("bad")) {
      resp.diagnostics.AddAttributeError(Path::Root("name"), "Bad name", "refused while planning");
      return;
    }
    // SetAttribute returns diagnostics. Appending them makes a wrong path or type show up in the
    // check that the refined plan has no diagnostics.
    resp.diagnostics.Append(resp.plan.SetAttribute(Path::Root("id"), Value::String("chosen")));
    resp.requires_replace.push_back(Path::Root("name"));
  };
  auto plan = [&](const std::string& type, const Value& prior, const Value& proposed) {
    return server().PlanResourceChange({type, Wire(prior), Wire(proposed), Wire(proposed), ""}, {});
  };
  auto refined = plan("fake_thing", Thing("1", "a"), Thing("1", "b"));
  EXPECT_TRUE(refined.diagnostics.empty());
  // The proposed id "1" is replaced with "chosen" while the proposed name "b" stays, so the answer
  // is the plan as edited by the hook and not the one computed before it.
  EXPECT_EQ(refined.planned_state, Thing("chosen", "b"));
  EXPECT_THAT(refined.requires_replace, ElementsAre(Path::Root("name")));

  auto refused = plan("fake_thing", Value::Null(ThingType()), Thing(nullptr, "bad"));
  EXPECT_THAT(Summaries(refused.diagnostics), ElementsAre("Bad name"));
  EXPECT_THAT(refused.requires_replace, IsEmpty());

  // Neither a destroy nor a type without the hook is refined.
  EXPECT_EQ(plan("fake_thing", Thing("1", "a"), Value::Null(ThingType())).planned_state, Value::Null(ThingType()));
  EXPECT_EQ(plan("fake_plain", Thing("1", "a"), Thing("1", "b")).planned_state, Thing("1", "b"));
  // The refined and the refused plan account for both calls. The destroy and the fake_plain plan
  // added none, so their results came from the server alone.
  EXPECT_EQ(calls, 2);
}

TEST_F(ProviderServerTest, UpgradeResourceStateReadsJsonAndRefusesFlatmap) {
  // The saved JSON does not match the current schema exactly: "gone" is no longer an attribute and
  // is dropped, while name is missing and becomes null. The result is Thing("x", nullptr) with no
  // diagnostics.
  auto upgraded = server().UpgradeResourceState({"fake_thing", 0, {R"({"id":"x","gone":1})", {}}}, {});
  EXPECT_TRUE(upgraded.diagnostics.empty());
  EXPECT_EQ(upgraded.upgraded_state, Thing("x", nullptr));

  auto empty = server().UpgradeResourceState({"fake_thing", 0, {}}, {});
  EXPECT_EQ(empty.upgraded_state, Value::Null(ThingType()));

  // The JSON text is empty and the attributes arrive in the flat map instead. The server answers
  // with an error and no state, in contrast to the request above, where both are empty and the
  // state is null.
  auto flat = server().UpgradeResourceState({"fake_thing", 0, {"", {{"id", "x"}}}}, {});
  EXPECT_THAT(Summaries(flat.diagnostics), ElementsAre("Unable to Read Previously Saved State"));
  EXPECT_FALSE(flat.upgraded_state.has_value());
}

// The fake type has schema version 0, so both neighbours are out of range. Version 1 is explained
// as the work of a newer provider, version -1 as an outside change, and neither may yield a state,
// even though the JSON itself is readable.
TEST_F(ProviderServerTest, UpgradeResourceStateRefusesVersionsItDoesNotKnow) {
  const rpc::RawState raw{R"({"id":"x"})", {}};
  struct Case {
    std::int64_t version;
    std::string detail;
  } cases[] = {
      {1,
       "The saved state of this fake_thing was written with schema version 1, but this provider knows schema versions "
       "up to 0: a newer version of the provider wrote it. Use that version (or a later one), or remove the object "
       "from the state and import it again."},
      {-1,
       "The saved state of this fake_thing claims schema version -1, which no provider writes (this provider's schema "
       "version is 0): the state was changed outside Terraform."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto resp = server().UpgradeResourceState({"fake_thing", c.version, raw}, {});
    ASSERT_EQ(resp.diagnostics.items().size(), 1u);
    EXPECT_EQ(resp.diagnostics.items()[0].summary, "Unable to Upgrade Resource State");
    EXPECT_EQ(resp.diagnostics.items()[0].detail, c.detail);
    EXPECT_FALSE(resp.upgraded_state.has_value());
  }
}

// Object types that describe themselves and then cannot be made for a call.
class VanishingProvider : public testsupport::fake::FakeProvider {
 public:
  using FakeProvider::FakeProvider;
  // The count lives behind a shared_ptr so that copies of the factory share it. The first call
  // sees 0 and returns a resource, which lets the server learn the type; the next sees 1 and
  // returns null. Each call of Resources() starts a new count, so the test depends on the server
  // keeping the factories it was given.
  std::vector<tfplugin::ResourceFactory> Resources() override {
    return {[made = std::make_shared<int>(0)]() -> std::unique_ptr<tfplugin::Resource> {
      if ((*made)++ > 0) return nullptr;
      return std::make_unique<testsupport::fake::ThingResource>(std::make_shared<Hooks>());
    }};
  }
  std::vector<tfplugin::DataSourceFactory> DataSources() override {
    return {[made = std::make_shared<int>(0)]() -> std::unique_ptr<tfplugin::DataSource> {
      if ((*made)++ > 0) return nullptr;
      return std::make_unique<testsupport::fake::ItemsDataSource>(std::make_shared<Hooks>());
    }};
  }
};

// The type name is known from the first object, so the lookup succeeds and the failure appears
// when an object is needed for the call. The detail has to tell a resource factory from a data
// source factory.
TEST(ProviderServerCatalogTest, AFactoryThatMakesNothingForACallIsReported) {
  ProviderServer server([] { return std::make_unique<VanishingProvider>(std::make_shared<Hooks>()); });
  const auto read = server.ReadResource({"fake_thing", Wire(Thing("id-1", "a")), ""}, {});
  ASSERT_EQ(read.diagnostics.items().size(), 1U);
  EXPECT_EQ(read.diagnostics.items()[0].summary, "Invalid Provider Implementation");
  EXPECT_EQ(read.diagnostics.items()[0].detail, "A resource factory of the provider returned no object.");
  const auto data =
      server.ReadDataSource({"fake_items", Wire(Items(Value::String("n"), Value::Null(Type::String())))}, {});
  ASSERT_EQ(data.diagnostics.items().size(), 1U);
  EXPECT_EQ(data.diagnostics.items()[0].detail, "A data source factory of the provider returned no object.");
}

// The provider factory returns null. The failure must be reported again by each of the three calls
// and not just by the first, since the host may begin with any of them.
TEST(ProviderServerCatalogTest, AProviderThatCannotBeBuiltIsReportedOnEveryCatalogCall) {
  ProviderServer server([] { return std::unique_ptr<tfplugin::Provider>(); });
  EXPECT_THAT(Summaries(server.GetMetadata({}, {}).diagnostics), ElementsAre("Invalid Provider Implementation"));
  auto schema = server.GetProviderSchema({}, {});
  EXPECT_THAT(Summaries(schema.diagnostics), ElementsAre("Invalid Provider Implementation"));
  ASSERT_NE(schema.provider, nullptr);  // the host still gets a (empty) provider schema
  EXPECT_THAT(schema.provider->attributes, IsEmpty());
  EXPECT_THAT(Summaries(server.ConfigureProvider({}, {}).diagnostics), ElementsAre("Invalid Provider Implementation"));
}

}  // namespace
