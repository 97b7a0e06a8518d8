// Resource identity in the framework, driven in process with the fakes: the
// identity schemas the host asks for, the identity every operation that
// leaves an object in the state gives back, what a plan promises, import by
// identity, and the upgrade of a stored identity.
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
using testsupport::fake::FakeProviderFactory;
using testsupport::fake::Hooks;
using testsupport::fake::NamedIdentityType;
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
using tfplugin::internal::DynamicValue;
using tfplugin::internal::ProviderServer;
namespace rpc = tfplugin::internal::rpc;

// Checks that a resource's identity travels correctly between the host's requests, the provider
// server and the resource's own code. A test installs lambdas in a shared Hooks object, sends a
// request straight to an in-process ProviderServer, then compares the returned identity and
// diagnostics with expected values. The lambdas stand in for the resource: they record what
// reached them and write, drop or spoil the identity in the response. Diagnostics are compared by
// summary, in order, so an extra or missing one fails the test. The last part swaps in a provider
// whose identity schema is malformed and checks that it is refused.
std::vector<std::string> Summaries(const Diagnostics& diags) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diags.items()) out.push_back(d.summary);
  return out;
}

// A null pointer becomes a null string member, not a null object: Identity("a1", nullptr) is an
// object with id "a1" and a null zone. The case of no identity at all is written std::nullopt at
// the call.
Value Identity(const char* id, const char* zone) {
  auto str = [](const char* s) { return s ? Value::String(s) : Value::Null(Type::String()); };
  return Value::Object(NamedIdentityType(), {{"id", str(id)}, {"zone", str(zone)}});
}

// What a resource writes as its identity: the state's id, in zone "z1".
void IdentifyFromState(const tfplugin::TfObject& state, tfplugin::TfObject& identity) {
  // A failed ASSERT returns from this helper only, so the hook that called it carries on. The
  // macro also requires the helper to return void.
  ASSERT_NE(identity.schema(), nullptr) << "the framework gives a type with identities an identity object";
  // The id is read from the state at this moment, so a create or import hook has to set the
  // state's id before calling this.
  const Value id = state.raw().GetAttr("id");
  (void)identity.SetAttribute(Path::Root("id"), id);
  (void)identity.SetAttribute(Path::Root("zone"), Value::String("z1"));
}

// Holds one server and one set of hooks for each test. The helpers fill in the requests, so a test
// names only the values it is about.
class ResourceIdentityTest : public testing::Test {
 protected:
  // Built on the first call and then reused, so successive calls in a test reach the same server.
  // Tests change the members of the shared Hooks, some of them after the server exists, and leave
  // the pointer itself alone.
  ProviderServer& server() {
    if (!server_) server_ = std::make_unique<ProviderServer>(FakeProviderFactory(hooks_));
    return *server_;
  }
  // Gives the encoded identity the optional type the helpers take, so a call passes either
  // Sent(...) or std::nullopt.
  static std::optional<DynamicValue> Sent(const Value& identity) { return Wire(identity); }

  rpc::ReadResource::Response Read(const Value& state, const std::optional<DynamicValue>& identity,
                                   const std::string& type = "fake_named") {
    return server().ReadResource({type, Wire(state), "", identity}, {});
  }
  rpc::PlanResourceChange::Response Plan(const Value& prior, const Value& planned,
                                         const std::optional<DynamicValue>& identity) {
    // The planned value is sent twice, so these tests draw no line between the two fields it
    // fills. A null prior makes this a create, a null planned value a destroy, and two objects an
    // update.
    return server().PlanResourceChange({"fake_named", Wire(prior), Wire(planned), Wire(planned), "", identity}, {});
  }
  rpc::ApplyResourceChange::Response Apply(const Value& prior, const Value& planned,
                                           const std::optional<DynamicValue>& identity) {
    // The same nulls choose the operation here: null to Thing runs the create hook, Thing to Thing
    // the update hook, and Thing to null deletes.
    return server().ApplyResourceChange({"fake_named", Wire(prior), Wire(planned), Wire(planned), "", identity}, {});
  }
  rpc::ImportResourceState::Response Import(const std::string& id, const std::optional<DynamicValue>& identity,
                                            const std::string& type = "fake_named") {
    return server().ImportResourceState({type, id, identity}, {});
  }

  // Declared before the server, so it is destroyed after it. Many hooks capture locals of the test
  // body by reference, so no call that runs them may be made once the body has returned.
  std::shared_ptr<Hooks> hooks_ = std::make_shared<Hooks>();
  std::unique_ptr<ProviderServer> server_;
};

TEST_F(ResourceIdentityTest, OnlyTypesWithAnIdentityHaveASchema) {
  auto resp = server().GetResourceIdentitySchemas({}, {});
  EXPECT_TRUE(resp.diagnostics.empty());
  // Has to stop the test on failure, since at() below throws when the key is absent.
  ASSERT_EQ(resp.identity_schemas.size(), 1u);
  const tfplugin::Schema& schema = *resp.identity_schemas.at("fake_named");
  EXPECT_EQ(schema.version, 0);
  ASSERT_EQ(schema.attributes.size(), 2u);
  EXPECT_TRUE(schema.attributes[0].required);  // id: required for import
  EXPECT_TRUE(schema.attributes[1].optional);  // zone: optional
}

TEST_F(ResourceIdentityTest, AReadHandsTheIdentityBothWays) {
  // Optional, so that a hook that never ran (empty) differs from one that was handed a null
  // identity (a null Value).
  std::optional<Value> seen;
  hooks_->read = [&](const CallContext&, const tfplugin::ReadRequest& req, tfplugin::ReadResponse& resp) {
    seen = req.identity.raw();
    // The response's identity starts as the one the host holds.
    EXPECT_EQ(resp.identity.raw(), req.identity.raw());
    IdentifyFromState(req.state, resp.identity);
  };
  auto held = Read(Thing("a1", "n"), Sent(Identity("a1", nullptr)));
  EXPECT_TRUE(held.diagnostics.empty()) << held.diagnostics.items().size();
  // An empty optional never equals a value, so this also proves that the hook ran.
  EXPECT_EQ(seen, Identity("a1", nullptr));
  // The host sent a null zone; the "z1" can only come from what the hook wrote into the response.
  EXPECT_EQ(held.new_identity, Identity("a1", "z1"));

  // A state the host holds no identity for (written before there were any) gets one.
  auto none = Read(Thing("a2", "n"), std::nullopt);
  // This guards the dereference below. It is still set from the first read, so the sign that the
  // second read reached the hook is the null identity, where the first left an object.
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->IsNull());
  EXPECT_EQ(none.new_identity, Identity("a2", "z1"));
}

TEST_F(ResourceIdentityTest, AReadThatLeavesAnObjectMustLeaveItsIdentity) {
  // The hook captures this by reference, so assigning a new mode changes what the next read does
  // without installing another hook.
  enum { kForget, kUnknown, kRemove, kFail } mode = kForget;
  hooks_->read = [&](const CallContext&, const tfplugin::ReadRequest&, tfplugin::ReadResponse& resp) {
    switch (mode) {
      case kForget:
        // Clears the identity while the state keeps its object, which is the combination reported
        // as missing.
        resp.identity.RemoveResource();
        break;
      // Only the zone turns unknown and the id stays "a1": one unknown member is enough for the
      // whole identity to be rejected.
      case kUnknown:
        (void)resp.identity.SetAttribute(Path::Root("zone"), Value::Unknown(Type::String()));
        break;
      case kRemove:
        resp.state.RemoveResource();
        break;
      case kFail:
        resp.diagnostics.AddError("Read thing failed", "boom");
        break;
    }
  };
  auto forgot = Read(Thing("a1", "n"), Sent(Identity("a1", "z1")));
  EXPECT_THAT(Summaries(forgot.diagnostics), ElementsAre("Missing Resource Identity After read"));
  EXPECT_FALSE(forgot.new_identity.has_value());

  mode = kUnknown;
  auto unknown = Read(Thing("a1", "n"), Sent(Identity("a1", "z1")));
  EXPECT_THAT(Summaries(unknown.diagnostics), ElementsAre("Unknown Resource Identity After read"));
  EXPECT_FALSE(unknown.new_identity.has_value());

  // A removed object takes its identity with it.
  mode = kRemove;
  auto removed = Read(Thing("a1", "n"), Sent(Identity("a1", "z1")));
  EXPECT_TRUE(removed.diagnostics.empty());
  // The removed state comes back as an explicit null of the resource's type, whereas the identity
  // is absent altogether.
  EXPECT_EQ(Received(removed.new_state), Value::Null(ThingType()));
  EXPECT_FALSE(removed.new_identity.has_value());

  // A failed read keeps what the host holds, identity included.
  mode = kFail;
  auto failed = Read(Thing("a1", "n"), Sent(Identity("a1", "z1")));
  EXPECT_THAT(Summaries(failed.diagnostics), ElementsAre("Read thing failed"));
  EXPECT_EQ(failed.new_identity, Identity("a1", "z1"));
}

TEST_F(ResourceIdentityTest, AnIdentityThatIsNotOfTheSchemaIsReported) {
  hooks_->read = [](const CallContext&, const tfplugin::ReadRequest&, tfplugin::ReadResponse&) {
    ADD_FAILURE() << "an unreadable identity reached the resource";
  };
  // This object has an id but no zone, so its type differs from the one the schema describes.
  const Value wrong = Value::Object(Type::Object({{"id", Type::String()}}), {{"id", Value::String("a1")}});
  auto resp = Read(Thing("a1", "n"), Sent(wrong));
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Unable to Read Value"));
  EXPECT_THAT(resp.diagnostics.items()[0].detail, HasSubstr("resource identity"));
}

TEST_F(ResourceIdentityTest, APlanKeepsTheIdentityAndPromisesNoneForANewObject) {
  const Value prior = Thing("a1", "n");
  // Only the name changes, from "n" to "m", and the identity sent comes back as the planned one.
  auto update = Plan(prior, Thing("a1", "m"), Sent(Identity("a1", "z1")));
  EXPECT_TRUE(update.diagnostics.empty());
  EXPECT_EQ(update.planned_identity, Identity("a1", "z1"));

  // The host cannot show an unknown identity: a new object has none until created.
  auto create = Plan(Value::Null(ThingType()), Thing(nullptr, "n"), std::nullopt);
  EXPECT_TRUE(create.diagnostics.empty());
  EXPECT_FALSE(create.planned_identity.has_value());

  auto destroy = Plan(prior, Value::Null(ThingType()), Sent(Identity("a1", "z1")));
  EXPECT_FALSE(destroy.planned_identity.has_value());
}

TEST_F(ResourceIdentityTest, AnApplyAnswersWithTheIdentityOfWhatItLeaves) {
  // The plan's id is null here, so the hook supplies "new-1" and must do so before the identity is
  // copied from the state.
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest& req, tfplugin::CreateResponse& resp) {
    EXPECT_TRUE(resp.identity.IsNull());
    (void)resp.state.SetAttribute(Path::Root("id"), Value::String("new-1"));
    (void)resp.state.SetAttribute(Path::Root("name"), req.plan.raw().GetAttr("name"));
    IdentifyFromState(resp.state, resp.identity);
  };
  auto created = Apply(Value::Null(ThingType()), Thing(nullptr, "n"), std::nullopt);
  EXPECT_TRUE(created.diagnostics.empty());
  EXPECT_EQ(created.new_identity, Identity("new-1", "z1"));

  std::optional<Value> update_saw;
  // The hook writes no identity. The response starts with the one from the request, so leaving it
  // alone is how an update keeps it.
  hooks_->update = [&](const CallContext&, const tfplugin::UpdateRequest& req, tfplugin::UpdateResponse& resp) {
    update_saw = req.identity.raw();
    EXPECT_EQ(resp.identity.raw(), req.identity.raw());
  };
  auto updated = Apply(Thing("a1", "n"), Thing("a1", "m"), Sent(Identity("a1", "z1")));
  EXPECT_TRUE(updated.diagnostics.empty());
  EXPECT_EQ(update_saw, Identity("a1", "z1"));
  EXPECT_EQ(updated.new_identity, Identity("a1", "z1"));

  // An update of an object the host has no identity for may leave it to the next read.
  auto unidentified = Apply(Thing("a1", "n"), Thing("a1", "m"), std::nullopt);
  EXPECT_TRUE(unidentified.diagnostics.empty());
  EXPECT_FALSE(unidentified.new_identity.has_value());

  // A deleted object has no identity left.
  auto deleted = Apply(Thing("a1", "n"), Value::Null(ThingType()), Sent(Identity("a1", "z1")));
  EXPECT_TRUE(deleted.diagnostics.empty());
  EXPECT_FALSE(deleted.new_identity.has_value());
}

TEST_F(ResourceIdentityTest, ACreateOrUpdateThatForgetsTheIdentityIsReported) {
  hooks_->create = [](const CallContext&, const tfplugin::CreateRequest&, tfplugin::CreateResponse& resp) {
    (void)resp.state.SetAttribute(Path::Root("id"), Value::String("new-1"));
  };
  auto created = Apply(Value::Null(ThingType()), Thing(nullptr, "n"), std::nullopt);
  EXPECT_THAT(Summaries(created.diagnostics), ElementsAre("Missing Resource Identity After create"));

  // Forgetting on update takes an explicit removal, because the response starts with the identity
  // the host sent. The create hook above only has to write nothing, as its response starts with a
  // null one.
  hooks_->update = [](const CallContext&, const tfplugin::UpdateRequest&, tfplugin::UpdateResponse& resp) {
    resp.identity.RemoveResource();
  };
  auto updated = Apply(Thing("a1", "n"), Thing("a1", "m"), Sent(Identity("a1", "z1")));
  EXPECT_THAT(Summaries(updated.diagnostics), ElementsAre("Missing Resource Identity After update"));
}

TEST_F(ResourceIdentityTest, AnImportNamesTheObjectByIdOrByIdentity) {
  std::vector<std::pair<std::string, Value>> asked;
  hooks_->import = [&](const CallContext&, const tfplugin::ImportStateRequest& req,
                       tfplugin::ImportStateResponse& resp) {
    asked.emplace_back(req.id, req.identity.raw());
    // A null identity means the import was asked for by id; otherwise the id member of the
    // identity names the object.
    const std::string id = req.identity.IsNull() ? req.id : req.identity.raw().GetAttr("id").AsString();
    (void)resp.state.SetAttribute(Path::Root("id"), Value::String(id));
    IdentifyFromState(resp.state, resp.identity);
  };
  auto by_id = Import("a1", std::nullopt);
  EXPECT_TRUE(by_id.diagnostics.empty());
  ASSERT_EQ(by_id.imported_resources.size(), 1u);
  // The hook sets only the id, so the name of the imported state stays null.
  EXPECT_EQ(Received(by_id.imported_resources[0].state), Thing("a1", nullptr));
  EXPECT_EQ(by_id.imported_resources[0].identity, Identity("a1", "z1"));

  auto by_identity = Import("", Sent(Identity("b2", nullptr)));
  EXPECT_TRUE(by_identity.diagnostics.empty());
  ASSERT_EQ(by_identity.imported_resources.size(), 1u);
  EXPECT_EQ(Received(by_identity.imported_resources[0].state), Thing("b2", nullptr));
  EXPECT_EQ(by_identity.imported_resources[0].identity, Identity("b2", "z1"));

  // Calls are recorded in the order made, and the count must be right before the entries are
  // indexed.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, "a1");
  EXPECT_TRUE(asked[0].second.IsNull());
  EXPECT_EQ(asked[1].first, "");
  EXPECT_EQ(asked[1].second, Identity("b2", nullptr));
}

TEST_F(ResourceIdentityTest, AnImportThatCannotBeIdentifiedIsRefused) {
  int imports = 0;
  hooks_->import = [&](const CallContext&, const tfplugin::ImportStateRequest& req,
                       tfplugin::ImportStateResponse& resp) {
    ++imports;
    (void)resp.state.SetAttribute(Path::Root("id"), Value::String(req.id));  // and no identity
  };
  auto forgot = Import("a1", std::nullopt);
  EXPECT_THAT(Summaries(forgot.diagnostics), ElementsAre("Missing Resource Identity After import"));
  EXPECT_THAT(forgot.imported_resources, IsEmpty());

  // An identity still unknown, or one for a type without identities, never reaches the resource.
  auto unknown = Import("", Sent(Value::Object(NamedIdentityType(), {{"id", Value::Unknown(Type::String())},
                                                                     {"zone", Value::Null(Type::String())}})));
  EXPECT_THAT(Summaries(unknown.diagnostics), ElementsAre("Invalid Import Identity"));
  auto unidentified = Import("", Sent(Identity("a1", nullptr)), "fake_thing");
  EXPECT_THAT(Summaries(unidentified.diagnostics), ElementsAre("Resource Identity Not Supported"));
  // Only the first import, the one that forgot its identity, reached the hook; the other two were
  // turned away before it.
  EXPECT_EQ(imports, 1);
}

TEST_F(ResourceIdentityTest, AStoredIdentityOfTheCurrentVersionIsReadBack) {
  auto up = server().UpgradeResourceIdentity({"fake_named", 0, {R"({"id":"a1","zone":"z1","gone":"x"})", {}}}, {});
  EXPECT_TRUE(up.diagnostics.empty());
  EXPECT_EQ(up.upgraded_identity, Identity("a1", "z1"));  // members the schema lacks are dropped

  // The reverse of the dropped member: one the schema has but the stored JSON lacks is read as
  // null.
  auto partial = server().UpgradeResourceIdentity({"fake_named", 0, {R"({"id":"a1"})", {}}}, {});
  EXPECT_EQ(partial.upgraded_identity, Identity("a1", nullptr));

  // Nothing stored: nothing comes back, and nothing is made up.
  auto nothing = server().UpgradeResourceIdentity({"fake_named", 0, {"", {}}}, {});
  EXPECT_TRUE(nothing.diagnostics.empty());
  EXPECT_FALSE(nothing.upgraded_identity.has_value());
}

TEST_F(ResourceIdentityTest, AnIdentityThatCannotBeUpgradedIsAnError) {
  struct Case {
    rpc::UpgradeResourceIdentity::Request req;
    std::string summary;
    std::string detail;
  };
  // The schema's version is 0, so 1 is too new and -1 is no version at all. The third entry is cut
  // off JSON, and the last two name a type without identities and a type the provider does not
  // have.
  const std::vector<Case> cases = {
      {{"fake_named", 1, {R"({"id":"a1"})", {}}}, "Unable to Upgrade Resource Identity", "written by a newer provider"},
      {{"fake_named", -1, {R"({"id":"a1"})", {}}}, "Unable to Upgrade Resource Identity", "version -1"},
      {{"fake_named", 0, {R"({"id":)", {}}}, "Unable to Read Previously Saved Identity", ""},
      {{"fake_thing", 0, {R"({"id":"a1"})", {}}}, "Resource Identity Not Supported", "have no identity"},
      {{"fake_other", 0, {R"({"id":"a1"})", {}}}, "Resource Type Not Found", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.type_name + " version " + std::to_string(c.req.version));
    auto resp = server().UpgradeResourceIdentity(c.req, {});
    // Must be an ASSERT, because the next line indexes the first diagnostic. A failure therefore
    // ends the loop, and the later cases do not run.
    ASSERT_THAT(Summaries(resp.diagnostics), ElementsAre(c.summary));
    EXPECT_THAT(resp.diagnostics.items()[0].detail, HasSubstr(c.detail));
    EXPECT_FALSE(resp.upgraded_identity.has_value());
  }
}

// A provider whose one resource describes its identity wrongly.
class MisnamedResource : public testsupport::fake::NamedResource {
 public:
  MisnamedResource(std::shared_ptr<Hooks> hooks, tfplugin::Attribute attr)
      : NamedResource(std::move(hooks)), attr_(std::move(attr)) {}
  // Replaces the whole attribute list, so the attribute under test is the only one in the identity
  // schema.
  void IdentitySchema(const CallContext&, tfplugin::SchemaResponse& resp) override { resp.schema.attributes = {attr_}; }

 private:
  tfplugin::Attribute attr_;
};
class MisnamedProvider : public testsupport::fake::FakeProvider {
 public:
  // The base takes a copy of the pointer and is initialised before the members, so moving from the
  // parameter afterwards is fine. Moving it into the base instead would leave hooks_ null.
  MisnamedProvider(std::shared_ptr<Hooks> hooks, tfplugin::Attribute attr)
      : FakeProvider(hooks), hooks_(std::move(hooks)), attr_(std::move(attr)) {}
  std::vector<tfplugin::ResourceFactory> Resources() override {
    // The factory captures this, so the provider must still be alive when the factory is called.
    return {[this] { return std::make_unique<MisnamedResource>(hooks_, attr_); }};
  }
  std::vector<tfplugin::ListResourceFactory> ListResources() override { return {}; }

 private:
  std::shared_ptr<Hooks> hooks_;
  tfplugin::Attribute attr_;
};

TEST(ResourceIdentityCatalogTest, AnIdentitySchemaOfOtherThanPrimitiveImportValuesIsRefused) {
  const std::vector<tfplugin::Attribute> wrong = {
      tfplugin::StringAttribute("id").Computed(),             // neither required nor optional
      tfplugin::StringAttribute("id").Required().Optional(),  // both
      tfplugin::ListNestedAttribute("ids", {tfplugin::StringAttribute("id").Computed()}).Optional(),
  };
  for (const tfplugin::Attribute& attr : wrong) {
    SCOPED_TRACE(attr.name);
    auto hooks = std::make_shared<Hooks>();
    // Captured by value, so each provider the factory makes gets its own copy of the attribute and
    // shares the hooks.
    ProviderServer server([hooks, attr] { return std::make_unique<MisnamedProvider>(hooks, attr); });
    auto schemas = server.GetResourceIdentitySchemas({}, {});
    EXPECT_TRUE(schemas.identity_schemas.empty());
    // The schema call above is checked only for offering no identity schema; the error itself is
    // looked for in the metadata answer, exactly one for each bad attribute.
    auto meta = server.GetMetadata({}, {});
    EXPECT_THAT(Summaries(meta.diagnostics), ElementsAre("Invalid Resource Identity Schema"));
  }
}

}  // namespace
