// The Provider service of the fixture provider, driven as the host drives it.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"
#include "tests/support/status_matchers.h"
#include "tests/tfplugin/fixture_provider/fixture_values.h"

namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testsupport::CallContextWithDeadline;
using testsupport::FromDynamic;
using testsupport::IsOk;
using testsupport::ToDynamic;
using testsupport::fixture::DiagnosticsText;
using testsupport::fixture::ItemsType;
using testsupport::fixture::ProviderType;
using testsupport::fixture::Str;
using testsupport::fixture::Thing;
using testsupport::fixture::ThingType;
using tfplugin::Type;
using tfplugin::Value;

// Plays the host against a fixture provider process and checks its answers on schemas, validation,
// planning, applying, reading, import, state upgrade, cancellation and shutdown. SetUp starts a
// new process for each test, so configuration made in one test cannot reach another. Values are
// encoded into requests, sent through the stub and decoded again with the schema's type. The
// provider's own errors arrive as diagnostics inside a successful call, so tests look at the call
// status first, then the diagnostics, then the state. Tests that expect a certain endpoint in the
// state must call Configure before the operation.
class ProtocolTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests can use the driver without
  // checking it for null.
  void SetUp() override {
    std::string error;
    driver_ = testsupport::ProtocolDriver::Start(testsupport::fixture::kBinary, {}, &error);
    ASSERT_NE(driver_, nullptr) << error;
  }

  tfplugin6::Provider::Stub& stub() { return driver_->provider(); }

  // Returns void because gtest's fatal assertions need it. A fatal failure in here ends only this
  // helper, and the calling test goes on.
  void Configure(std::optional<std::string> endpoint, bool expect_error = false) {
    tfplugin6::ConfigureProvider::Request req;
    req.set_terraform_version("1.9.0");
    *req.mutable_config() = ToDynamic(Value::Object(ProviderType(), {{"endpoint", Str(endpoint)}}));
    tfplugin6::ConfigureProvider::Response resp;
    auto ctx = CallContextWithDeadline();
    ASSERT_THAT(stub().ConfigureProvider(ctx.get(), req, &resp), IsOk());
    // Compares both ways: a refusal that was not expected fails, and so does a success where a
    // refusal was expected.
    EXPECT_EQ(resp.diagnostics_size() > 0, expect_error) << DiagnosticsText(resp.diagnostics());
  }

  // The kind of operation follows from the values: a null prior state is a create, a null planned
  // state a delete, and two non-null states an update. Since it returns a value, it can only use
  // non-fatal checks; after a failed call the caller still gets the response as it stands.
  // Diagnostics are left to the caller.
  tfplugin6::ApplyResourceChange::Response Apply(const std::string& type, const Value& prior, const Value& planned,
                                                 const Value& config) {
    tfplugin6::ApplyResourceChange::Request req;
    req.set_type_name(type);
    *req.mutable_prior_state() = ToDynamic(prior);
    *req.mutable_planned_state() = ToDynamic(planned);
    *req.mutable_config() = ToDynamic(config);
    tfplugin6::ApplyResourceChange::Response resp;
    auto ctx = CallContextWithDeadline();
    EXPECT_THAT(stub().ApplyResourceChange(ctx.get(), req, &resp), IsOk());
    return resp;
  }

  // Works like Apply but always for "fixture_thing". The proposed state is what the host would
  // merge from prior state and configuration, so callers must do that merge themselves.
  tfplugin6::PlanResourceChange::Response Plan(const Value& prior, const Value& proposed, const Value& config) {
    tfplugin6::PlanResourceChange::Request req;
    req.set_type_name("fixture_thing");
    *req.mutable_prior_state() = ToDynamic(prior);
    *req.mutable_proposed_new_state() = ToDynamic(proposed);
    *req.mutable_config() = ToDynamic(config);
    tfplugin6::PlanResourceChange::Response resp;
    auto ctx = CallContextWithDeadline();
    EXPECT_THAT(stub().PlanResourceChange(ctx.get(), req, &resp), IsOk());
    return resp;
  }

  // A decoding error is recorded as a non-fatal failure and the value is still returned, so a
  // later comparison may fail as well.
  static Value Decoded(const tfplugin6::DynamicValue& dv, const Type& type) {
    auto [value, error] = FromDynamic(dv, type);
    EXPECT_EQ(error, "");
    return value;
  }

  std::unique_ptr<testsupport::ProtocolDriver> driver_;
};

// The answers that cannot change are made once; every later call gets the same bytes.
TEST_F(ProtocolTest, SchemaAndMetadataAnswerTheSameEveryTime) {
  // The answers of the first pass are kept as the reference for the two passes after it.
  tfplugin6::GetProviderSchema::Response first_schema;
  tfplugin6::ProviderMetadata::Response first_meta;
  for (int i = 0; i < 3; ++i) {
    tfplugin6::GetProviderSchema::Response resp;
    auto ctx = CallContextWithDeadline();
    ASSERT_THAT(stub().GetProviderSchema(ctx.get(), {}, &resp), IsOk());
    ASSERT_EQ(resp.resource_schemas().size(), 2u) << "call " << i + 1;
    tfplugin6::ProviderMetadata::Response meta;
    auto mctx = CallContextWithDeadline();
    ASSERT_THAT(stub().GetMetadata(mctx.get(), {}, &meta), IsOk());
    ASSERT_EQ(meta.resources_size(), 2) << "call " << i + 1;
    if (i == 0) {
      first_schema = resp;
      first_meta = meta;
    } else {
      // Compares the messages field by field, so the order in which map entries happen to be
      // encoded does not matter.
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(resp, first_schema)) << "call " << i + 1;
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(meta, first_meta)) << "call " << i + 1;
    }
  }
}

TEST_F(ProtocolTest, SchemaRoundTrip) {
  tfplugin6::GetProviderSchema::Response resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().GetProviderSchema(ctx.get(), {}, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());

  // The type is rebuilt from the schema that came over the wire, so a mismatch between the
  // provider's schema and the type used to encode test values shows up here.
  auto [provider_type, perr] = testsupport::TypeOfSchema(resp.provider());
  EXPECT_EQ(perr, "");
  EXPECT_EQ(provider_type, ProviderType());
  // Presence is asserted before at() is used below, since at() throws on a missing key. The size
  // checks then rule out extra types.
  ASSERT_EQ(resp.resource_schemas().count("fixture_thing"), 1u);
  ASSERT_EQ(resp.resource_schemas().count("fixture_plain"), 1u);
  ASSERT_EQ(resp.data_source_schemas().count("fixture_items"), 1u);
  EXPECT_EQ(resp.resource_schemas().size(), 2u);
  EXPECT_EQ(resp.data_source_schemas().size(), 1u);

  const auto& thing = resp.resource_schemas().at("fixture_thing");
  EXPECT_EQ(testsupport::TypeOfSchema(thing).first, ThingType());
  EXPECT_EQ(thing.block().description(), "A thing for protocol tests.");
  // Indexed by name so that the checks do not depend on attribute order. Note that operator[]
  // makes an empty attribute for a missing name, and its false flags would satisfy the
  // EXPECT_FALSE lines on their own.
  std::map<std::string, tfplugin6::Schema::Attribute> attrs;
  for (const auto& a : thing.block().attributes()) attrs[a.name()] = a;
  ASSERT_EQ(attrs.size(), 4u);
  // The type travels as JSON text, which is why the quotes are part of the expected string.
  EXPECT_EQ(attrs["id"].type(), "\"string\"");
  // Computed and not optional means only the provider may set the id; the validation test below
  // checks that a configured id is refused.
  EXPECT_TRUE(attrs["id"].computed());
  EXPECT_FALSE(attrs["id"].optional());
  EXPECT_EQ(attrs["id"].description(), "Identifier.");
  EXPECT_TRUE(attrs["name"].required());
  EXPECT_TRUE(attrs["mode"].optional());
  EXPECT_FALSE(attrs["mode"].required());
  EXPECT_TRUE(attrs["configured"].sensitive());
  EXPECT_FALSE(attrs["name"].sensitive());

  const auto& items = resp.data_source_schemas().at("fixture_items");
  EXPECT_EQ(testsupport::TypeOfSchema(items).first, ItemsType());
  // Points into the response, so it is valid only while resp lives unchanged.
  const tfplugin6::Schema::Attribute* list = nullptr;
  for (const auto& a : items.block().attributes()) {
    if (a.name() == "items") list = &a;
  }
  ASSERT_NE(list, nullptr);
  // An attribute with nested attributes describes its shape in nested_type and leaves the plain
  // type empty.
  EXPECT_TRUE(list->type().empty());
  EXPECT_EQ(list->nested_type().nesting(), tfplugin6::Schema::Object::LIST);
  EXPECT_EQ(list->nested_type().attributes_size(), 2);
  EXPECT_TRUE(list->computed());
  EXPECT_EQ(list->description(), "The items.");

  // The metadata must name the same types as the full schema. Resource names are compared without
  // regard to order.
  tfplugin6::ProviderMetadata::Response meta;
  auto mctx = CallContextWithDeadline();
  ASSERT_THAT(stub().GetMetadata(mctx.get(), {}, &meta), IsOk());
  std::vector<std::string> names;
  for (const auto& r : meta.resources()) names.push_back(r.type_name());
  EXPECT_THAT(names, testing::UnorderedElementsAre("fixture_thing", "fixture_plain"));
  ASSERT_EQ(meta.data_sources_size(), 1);
  EXPECT_EQ(meta.data_sources(0).type_name(), "fixture_items");

  // The provider has no identities and no functions, yet both calls must succeed with empty
  // answers instead of failing.
  tfplugin6::GetResourceIdentitySchemas::Response identity;
  auto ictx = CallContextWithDeadline();
  ASSERT_THAT(stub().GetResourceIdentitySchemas(ictx.get(), {}, &identity), IsOk());
  EXPECT_EQ(identity.identity_schemas_size(), 0);
  EXPECT_EQ(identity.diagnostics_size(), 0);

  tfplugin6::GetFunctions::Response functions;
  auto fctx = CallContextWithDeadline();
  ASSERT_THAT(stub().GetFunctions(fctx.get(), {}, &functions), IsOk());
  EXPECT_EQ(functions.functions_size(), 0);
}

TEST_F(ProtocolTest, ValidateResourceConfig) {
  // One request and the answer expected for it. Each string that is left empty changes what is
  // checked, as the loop below shows.
  struct Case {
    const char* name;
    std::string type_name;
    Value config;
    std::string summary;  // empty: no diagnostics
    // Empty: the detail text is not compared.
    std::string detail;
    // Empty: the diagnostic must carry no attribute path. Otherwise the path must be this one
    // step.
    std::string attribute;
  };
  // "Fast" differs from the allowed "fast" only in its capital letter, so the match is
  // case-sensitive. An unknown mode passes because its final value cannot be judged yet.
  const std::vector<Case> cases = {
      {"valid", "fixture_thing", Thing(std::nullopt, "a", "fast", std::nullopt), "", "", ""},
      {"unknown mode is not checked", "fixture_thing", Thing(std::nullopt, "a", "<unknown>", std::nullopt), "", "", ""},
      {"mode outside the list", "fixture_thing", Thing(std::nullopt, "a", "Fast", std::nullopt),
       "Invalid Attribute Value Match", "Attribute mode value must be one of: [\"fast\" \"slow\"], got: \"Fast\"",
       "mode"},
      {"computed-only attribute set", "fixture_thing", Thing("x", "a", std::nullopt, std::nullopt),
       "Invalid Configuration for Read-Only Attribute", "", "id"},
      {"unknown type", "fixture_nothing", Thing(std::nullopt, "a", std::nullopt, std::nullopt),
       "Resource Type Not Found", "No resource type named \"fixture_nothing\" was found in the provider.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tfplugin6::ValidateResourceConfig::Request req;
    req.set_type_name(c.type_name);
    *req.mutable_config() = ToDynamic(c.config);
    tfplugin6::ValidateResourceConfig::Response resp;
    auto ctx = CallContextWithDeadline();
    ASSERT_THAT(stub().ValidateResourceConfig(ctx.get(), req, &resp), IsOk());
    // A valid case ends here; the checks below read the first diagnostic, which such a case does
    // not have.
    if (c.summary.empty()) {
      EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
      continue;
    }
    ASSERT_EQ(resp.diagnostics_size(), 1) << DiagnosticsText(resp.diagnostics());
    const auto& d = resp.diagnostics(0);
    EXPECT_EQ(d.severity(), tfplugin6::Diagnostic::ERROR);
    EXPECT_EQ(d.summary(), c.summary);
    if (!c.detail.empty()) {
      EXPECT_EQ(d.detail(), c.detail);
    }
    if (c.attribute.empty()) {
      EXPECT_EQ(d.attribute().steps_size(), 0);
    } else {
      ASSERT_EQ(d.attribute().steps_size(), 1);
      EXPECT_EQ(d.attribute().steps(0).attribute_name(), c.attribute);
    }
  }
}

TEST_F(ProtocolTest, ValidateDataSourceAndProviderConfig) {
  // The attributes the provider fills in are present but null; only the prefix is configured.
  tfplugin6::ValidateDataResourceConfig::Request ds;
  ds.set_type_name("fixture_items");
  *ds.mutable_config() = ToDynamic(Value::Object(ItemsType(), {{"configured", Str(std::nullopt)},
                                                               {"items", Value::Null(*ItemsType().attribute("items"))},
                                                               {"prefix", Str("p")}}));
  tfplugin6::ValidateDataResourceConfig::Response ds_resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ValidateDataResourceConfig(ctx.get(), ds, &ds_resp), IsOk());
  EXPECT_EQ(ds_resp.diagnostics_size(), 0) << DiagnosticsText(ds_resp.diagnostics());

  tfplugin6::ValidateProviderConfig::Request pv;
  *pv.mutable_config() = ToDynamic(Value::Object(ProviderType(), {{"endpoint", Str("e")}}));
  tfplugin6::ValidateProviderConfig::Response pv_resp;
  auto pctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ValidateProviderConfig(pctx.get(), pv, &pv_resp), IsOk());
  EXPECT_EQ(pv_resp.diagnostics_size(), 0) << DiagnosticsText(pv_resp.diagnostics());

  // A value that does not match the schema is a diagnostic, not a failed call.
  tfplugin6::ValidateProviderConfig::Request bad;
  // The literal is split because "f" is a hex digit and would otherwise be read as part of the
  // escape before it. The length is 1 + 1 + 3 + 1 = 6 bytes.
  bad.mutable_config()->set_msgpack(
      std::string("\x81\xa3"
                  "foo"
                  "\x01",
                  6));
  tfplugin6::ValidateProviderConfig::Response bad_resp;
  auto bctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ValidateProviderConfig(bctx.get(), bad, &bad_resp), IsOk());
  ASSERT_EQ(bad_resp.diagnostics_size(), 1);
  EXPECT_EQ(bad_resp.diagnostics(0).summary(), "Unable to Read Value");
}

TEST_F(ProtocolTest, PlanCreateMarksComputedAttributesUnknown) {
  // For a create there is no prior state to merge, so the configuration doubles as the proposed
  // state.
  const Value config = Thing(std::nullopt, "a", "fast", std::nullopt);
  auto resp = Plan(Value::Null(ThingType()), config, config);
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  EXPECT_EQ(Decoded(resp.planned_state(), ThingType()), Thing("<unknown>", "a", "fast", "<unknown>"));
  // The mode is set here too, but a create has nothing to replace, so no path may be reported.
  EXPECT_EQ(resp.requires_replace_size(), 0);
}

TEST_F(ProtocolTest, PlanUpdateKeepsTheIdAndReportsReplacement) {
  // Only the mode changes, from "fast" to "slow". The proposed state takes the id and the
  // configured value from the prior state, because the configuration leaves them null.
  const Value prior = Thing("id-a", "a", "fast", "default");
  const Value config = Thing(std::nullopt, "a", "slow", std::nullopt);
  const Value proposed = Thing("id-a", "a", "slow", "default");
  auto resp = Plan(prior, proposed, config);
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  // The id survives the update, while the configured value turns unknown because the provider may
  // fill it in anew. In the unchanged plan below it keeps "default".
  EXPECT_EQ(Decoded(resp.planned_state(), ThingType()), Thing("id-a", "a", "slow", "<unknown>"));
  // A change of mode cannot be made in place, so its path is returned: one step, naming the
  // attribute.
  ASSERT_EQ(resp.requires_replace_size(), 1);
  ASSERT_EQ(resp.requires_replace(0).steps_size(), 1);
  EXPECT_EQ(resp.requires_replace(0).steps(0).attribute_name(), "mode");

  // No change at all: a no-op plan.
  auto same = Plan(prior, prior, Thing(std::nullopt, "a", "fast", std::nullopt));
  // Equality with the prior state means nothing turned unknown; an unknown value here would show
  // the host a change where there is none.
  EXPECT_EQ(Decoded(same.planned_state(), ThingType()), prior);
  EXPECT_EQ(same.requires_replace_size(), 0);
}

TEST_F(ProtocolTest, ApplyCreateUpdateAndDeleteCarryTheProviderData) {
  // The endpoint given here must turn up as the configured value of the states below, which shows
  // that provider data reaches the resource.
  Configure("ep-1");
  const Value config = Thing(std::nullopt, "a", "fast", std::nullopt);
  auto created = Apply("fixture_thing", Value::Null(ThingType()), Thing("<unknown>", "a", "fast", "<unknown>"), config);
  EXPECT_EQ(created.diagnostics_size(), 0) << DiagnosticsText(created.diagnostics());
  // The decoded answer, not a hand-built value, serves as prior state for the update and the
  // delete.
  const Value state = Decoded(created.new_state(), ThingType());
  EXPECT_EQ(state, Thing("id-a", "a", "fast", "ep-1"));

  auto updated = Apply("fixture_thing", state, Thing("id-a", "b", "fast", "<unknown>"),
                       Thing(std::nullopt, "b", "fast", std::nullopt));
  EXPECT_EQ(updated.diagnostics_size(), 0) << DiagnosticsText(updated.diagnostics());
  // The id stays "id-a" although the name is now "b": it was built from the name at creation and
  // is not derived again.
  EXPECT_EQ(Decoded(updated.new_state(), ThingType()), Thing("id-a", "b", "fast", "ep-1"));

  // A null planned state asks for the delete, and the answer must be a null state as well.
  auto deleted = Apply("fixture_thing", state, Value::Null(ThingType()), Value::Null(ThingType()));
  EXPECT_EQ(deleted.diagnostics_size(), 0) << DiagnosticsText(deleted.diagnostics());
  EXPECT_TRUE(Decoded(deleted.new_state(), ThingType()).IsNull());
}

TEST_F(ProtocolTest, ObjectTypesSeeOnlyTheLastSuccessfulConfiguration) {
  // Applies before any configuration call, which must still work and give the text "unconfigured".
  auto before = Apply("fixture_thing", Value::Null(ThingType()), Thing("<unknown>", "a", std::nullopt, "<unknown>"),
                      Thing(std::nullopt, "a", std::nullopt, std::nullopt));
  EXPECT_EQ(Decoded(before.new_state(), ThingType()).GetAttr("configured"), Value::String("unconfigured"));
  Configure("ep-2");
  // The endpoint "refuse" makes the provider report an error. The earlier "ep-2" must stay in
  // force, as the next apply shows.
  Configure("refuse", /*expect_error=*/true);
  auto after = Apply("fixture_thing", Value::Null(ThingType()), Thing("<unknown>", "a", std::nullopt, "<unknown>"),
                     Thing(std::nullopt, "a", std::nullopt, std::nullopt));
  EXPECT_EQ(Decoded(after.new_state(), ThingType()).GetAttr("configured"), Value::String("ep-2"));
}

TEST_F(ProtocolTest, ApplyUpdateWithoutStateOrErrorIsReported) {
  // The name "vanish" in the planned state below makes the update return neither a state nor an
  // error.
  const Value prior = Thing("id-a", "a", std::nullopt, "x");
  auto resp = Apply("fixture_thing", prior, Thing("id-a", "vanish", std::nullopt, "<unknown>"),
                    Thing(std::nullopt, "vanish", std::nullopt, std::nullopt));
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Missing Resource State After Update");
  EXPECT_THAT(resp.diagnostics(0).detail(),
              HasSubstr("returned no resource state after having no errors in the resource update"));
  // The prior state comes back with the error, so the host does not lose track of a resource that
  // may still exist.
  EXPECT_EQ(Decoded(resp.new_state(), ThingType()), prior);
}

TEST_F(ProtocolTest, ReadRefreshesOrRemoves) {
  // Configured without an endpoint, the provider uses "default", which the refreshed state below
  // must show in place of "old".
  Configure(std::nullopt);
  tfplugin6::ReadResource::Request req;
  req.set_type_name("fixture_thing");
  *req.mutable_current_state() = ToDynamic(Thing("id-a", "a", std::nullopt, "old"));
  // The private bytes belong to the provider, and this read must hand them back unchanged. The
  // accessor ends in an underscore because "private" is a C++ keyword.
  req.set_private_("opaque");
  tfplugin6::ReadResource::Response resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ReadResource(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  EXPECT_EQ(Decoded(resp.new_state(), ThingType()), Thing("id-a", "a", std::nullopt, "default"));
  EXPECT_EQ(resp.private_(), "opaque");

  *req.mutable_current_state() = ToDynamic(Thing("gone", "a", std::nullopt, "old"));
  // The request is reused with the id "gone", but the response and the context are new.
  tfplugin6::ReadResource::Response gone;
  auto gctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ReadResource(gctx.get(), req, &gone), IsOk());
  EXPECT_EQ(gone.diagnostics_size(), 0);
  // A resource that no longer exists is answered with msgpack nil, the single byte 0xc0, and
  // without a diagnostic.
  EXPECT_EQ(gone.new_state().msgpack(), std::string("\xc0", 1));
}

TEST_F(ProtocolTest, TextThatIsNotUtf8ReachesTheHostAsReplacementCharacters) {
  // Bytes of a Latin-1 page in a diagnostic, a path and a value: the answer
  // still decodes, with U+FFFD for each stray byte.
  tfplugin6::ReadResource::Request req;
  req.set_type_name("fixture_thing");
  *req.mutable_current_state() = ToDynamic(Thing("latin1", "a", std::nullopt, "old"));
  // The id "latin1" selects the read that yields such bytes.
  tfplugin6::ReadResource::Response resp;
  auto ctx = CallContextWithDeadline();
  // Protobuf string fields must hold valid UTF-8, so a stray byte left in the diagnostic would
  // endanger the whole answer, not just one text.
  ASSERT_THAT(stub().ReadResource(ctx.get(), req, &resp), IsOk());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Caf\uFFFD failed");
  EXPECT_EQ(resp.diagnostics(0).detail(), "status=500: 500 Internal Server Error (body=<p>Caf\uFFFD ferm\uFFFD</p>)");
  // The second step is a map key, so the replacement must also reach keys inside a path.
  ASSERT_EQ(resp.diagnostics(0).attribute().steps_size(), 2);
  EXPECT_EQ(resp.diagnostics(0).attribute().steps(1).element_key_string(), "cl\uFFFD");
  // The state is encoded apart from the diagnostic, so its text needs the same replacement. The
  // read returns this state along with the error.
  EXPECT_EQ(Decoded(resp.new_state(), ThingType()), Thing("latin1", "a", std::nullopt, "Caf\uFFFD"));
}

TEST_F(ProtocolTest, AnExceptionInTheProviderBecomesAnErrorDiagnostic) {
  tfplugin6::ReadResource::Request req;
  req.set_type_name("fixture_thing");
  *req.mutable_current_state() = ToDynamic(Thing("throw", "a", std::nullopt, "old"));
  tfplugin6::ReadResource::Response resp;
  auto ctx = CallContextWithDeadline();
  // The exception thrown for the id "throw" must not surface as a failed RPC; the status is OK and
  // the error travels in the answer.
  ASSERT_THAT(stub().ReadResource(ctx.get(), req, &resp), IsOk());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Unexpected Provider Error");
  // The text names the RPC that failed and says nothing of what the exception itself held.
  EXPECT_EQ(resp.diagnostics(0).detail(),
            "The provider failed unexpectedly while handling ReadResource. This is a bug in the provider.");

  // The process lives on.
  tfplugin6::ProviderMetadata::Response meta;
  auto mctx = CallContextWithDeadline();
  EXPECT_THAT(stub().GetMetadata(mctx.get(), {}, &meta), IsOk());
  // A wait of zero milliseconds only polls; no exit value means the process is still running.
  EXPECT_FALSE(driver_->process().WaitExit(milliseconds(0)).has_value());
}

TEST_F(ProtocolTest, ImportGivesOneResourceOfTheType) {
  tfplugin6::ImportResourceState::Request req;
  req.set_type_name("fixture_thing");
  req.set_id("abc");
  tfplugin6::ImportResourceState::Response resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ImportResourceState(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  ASSERT_EQ(resp.imported_resources_size(), 1);
  EXPECT_EQ(resp.imported_resources(0).type_name(), "fixture_thing");
  // Import fills in only the id. The other attributes stay null, since the given id is all the
  // provider knows at this point.
  EXPECT_EQ(Decoded(resp.imported_resources(0).state(), ThingType()),
            Thing("abc", std::nullopt, std::nullopt, std::nullopt));

  // The same id is sent for a type without import support. The call still succeeds, with a
  // diagnostic and no resource.
  req.set_type_name("fixture_plain");
  tfplugin6::ImportResourceState::Response plain;
  auto pctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ImportResourceState(pctx.get(), req, &plain), IsOk());
  EXPECT_EQ(plain.imported_resources_size(), 0);
  ASSERT_EQ(plain.diagnostics_size(), 1);
  EXPECT_EQ(plain.diagnostics(0).summary(), "Resource Import Not Implemented");
}

TEST_F(ProtocolTest, ReadDataSourceAnswersAWhollyKnownState) {
  // The endpoint must show up as the configured value of the data source, just as it does for
  // resources.
  Configure("ep-3");
  tfplugin6::ReadDataSource::Request req;
  req.set_type_name("fixture_items");
  const Type items_list = *ItemsType().attribute("items");
  *req.mutable_config() = ToDynamic(Value::Object(
      ItemsType(), {{"configured", Str(std::nullopt)}, {"items", Value::Null(items_list)}, {"prefix", Str("p")}}));
  tfplugin6::ReadDataSource::Response resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ReadDataSource(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  const Value state = Decoded(resp.state(), ItemsType());
  // A data source read is final, so no attribute may be left unknown, at any depth.
  EXPECT_TRUE(state.IsWhollyKnown());
  EXPECT_EQ(state.GetAttr("configured"), Value::String("ep-3"));
  const Type item = items_list.element();
  // The prefix "p" yields two items in this order: "p-1" with size 1 and "p-2" with size 2. Lists
  // compare by position.
  EXPECT_EQ(state.GetAttr("items"),
            Value::List(item, {Value::Object(item, {{"name", Value::String("p-1")}, {"size", Value::Int64(1)}}),
                               Value::Object(item, {{"name", Value::String("p-2")}, {"size", Value::Int64(2)}})}));

  // Only the type name changes; the configuration is still that of the known type, so the
  // diagnostic must come from the name lookup.
  req.set_type_name("fixture_none");
  tfplugin6::ReadDataSource::Response missing;
  auto mctx = CallContextWithDeadline();
  ASSERT_THAT(stub().ReadDataSource(mctx.get(), req, &missing), IsOk());
  ASSERT_EQ(missing.diagnostics_size(), 1);
  EXPECT_EQ(missing.diagnostics(0).summary(), "Data Source Type Not Found");
}

TEST_F(ProtocolTest, UpgradeResourceStateReadsJsonForTheCurrentSchema) {
  tfplugin6::UpgradeResourceState::Request req;
  req.set_type_name("fixture_thing");
  req.set_version(0);
  // The saved state has a key the schema lacks and misses two the schema has. "dropped" is
  // ignored, while mode and configured become null.
  req.mutable_raw_state()->set_json(R"({"id":"x","name":"n","dropped":1})");
  tfplugin6::UpgradeResourceState::Response resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().UpgradeResourceState(ctx.get(), req, &resp), IsOk());
  EXPECT_EQ(resp.diagnostics_size(), 0) << DiagnosticsText(resp.diagnostics());
  // The state came in as JSON but must be answered as msgpack.
  EXPECT_FALSE(resp.upgraded_state().msgpack().empty());
  EXPECT_EQ(Decoded(resp.upgraded_state(), ThingType()), Thing("x", "n", std::nullopt, std::nullopt));

  // The flatmap form of a saved state is not read. It must give an error diagnostic, not a failed
  // call or an empty state.
  tfplugin6::UpgradeResourceState::Request flat;
  flat.set_type_name("fixture_thing");
  (*flat.mutable_raw_state()->mutable_flatmap())["id"] = "x";
  tfplugin6::UpgradeResourceState::Response flat_resp;
  auto fctx = CallContextWithDeadline();
  ASSERT_THAT(stub().UpgradeResourceState(fctx.get(), flat, &flat_resp), IsOk());
  ASSERT_EQ(flat_resp.diagnostics_size(), 1);
  EXPECT_EQ(flat_resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
  EXPECT_EQ(flat_resp.diagnostics(0).summary(), "Unable to Read Previously Saved State");
}

TEST_F(ProtocolTest, UnsupportedRpcsAnswerWithAnErrorDiagnostic) {
  // Both calls must succeed at the RPC level and carry one error; only its severity is checked, so
  // the wording may change freely.
  tfplugin6::MoveResourceState::Request move;
  move.set_source_type_name("other_thing");
  move.set_target_type_name("fixture_thing");
  tfplugin6::MoveResourceState::Response move_resp;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().MoveResourceState(ctx.get(), move, &move_resp), IsOk());
  ASSERT_EQ(move_resp.diagnostics_size(), 1);
  EXPECT_EQ(move_resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);

  tfplugin6::UpgradeResourceIdentity::Request identity;
  identity.set_type_name("fixture_thing");
  tfplugin6::UpgradeResourceIdentity::Response identity_resp;
  auto ictx = CallContextWithDeadline();
  ASSERT_THAT(stub().UpgradeResourceIdentity(ictx.get(), identity, &identity_resp), IsOk());
  ASSERT_EQ(identity_resp.diagnostics_size(), 1);
  EXPECT_EQ(identity_resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
}

TEST_F(ProtocolTest, StopProviderCancelsAnOperationInFlight) {
  // Apply blocks until the provider answers, so it runs on a thread of its own. The future's
  // destructor waits for that thread, which keeps the fixture alive as long as the task uses it.
  auto hanging = std::async(std::launch::async, [this] {
    return Apply("fixture_thing", Value::Null(ThingType()), Thing("<unknown>", "hang", std::nullopt, "<unknown>"),
                 Thing(std::nullopt, "hang", std::nullopt, std::nullopt));
  });
  // Stop only once the call has reached the provider.
  ASSERT_TRUE(driver_->process().WaitForStderr("create of hang started", milliseconds(10000)));
  tfplugin6::StopProvider::Response stop;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(stub().StopProvider(ctx.get(), {}, &stop), IsOk());
  EXPECT_EQ(stop.error(), "");
  // The result is fetched only once it is ready, so a create that ignores the stop fails here and
  // not in a blocking get().
  ASSERT_EQ(hanging.wait_for(milliseconds(5000)), std::future_status::ready);
  auto resp = hanging.get();
  ASSERT_EQ(resp.diagnostics_size(), 1);
  // The stop ends the create with a diagnostic in a normal answer, unlike the host's own
  // cancellation in the next test, which ends the RPC itself.
  EXPECT_EQ(resp.diagnostics(0).summary(), "Create cancelled");
  EXPECT_EQ(resp.diagnostics(0).detail(), "the call was cancelled");

  // Operations after the stop start afresh.
  auto later = Apply("fixture_thing", Value::Null(ThingType()), Thing("<unknown>", "b", std::nullopt, "<unknown>"),
                     Thing(std::nullopt, "b", std::nullopt, std::nullopt));
  // If the stop left its cancelled state set, this create would report an error too.
  EXPECT_EQ(later.diagnostics_size(), 0) << DiagnosticsText(later.diagnostics());
}

TEST_F(ProtocolTest, TheHostsCancellationReachesTheOperation) {
  // Built by hand instead of through Apply, because the test needs the call's context in order to
  // cancel it.
  tfplugin6::ApplyResourceChange::Request req;
  req.set_type_name("fixture_thing");
  *req.mutable_prior_state() = ToDynamic(Value::Null(ThingType()));
  *req.mutable_planned_state() = ToDynamic(Thing("<unknown>", "hang", std::nullopt, "<unknown>"));
  *req.mutable_config() = ToDynamic(Thing(std::nullopt, "hang", std::nullopt, std::nullopt));
  tfplugin6::ApplyResourceChange::Response resp;
  // The request, the response and this context are captured by reference and must outlive the
  // call. They are declared before its future, whose destructor waits for the task. The 20 s
  // deadline exceeds the 10 s wait for the start line, so it should not end the call first.
  auto ctx = CallContextWithDeadline(milliseconds(20000));
  auto call = std::async(std::launch::async, [&] { return stub().ApplyResourceChange(ctx.get(), req, &resp); });
  ASSERT_TRUE(driver_->process().WaitForStderr("create of hang started", milliseconds(10000)));
  // TryCancel may be called from another thread while the RPC is running.
  ctx->TryCancel();
  ASSERT_EQ(call.wait_for(milliseconds(10000)), std::future_status::ready);
  // CANCELLED tells this apart from a call that ran into its deadline.
  EXPECT_EQ(call.get().error_code(), grpc::StatusCode::CANCELLED);
  // The client can see its status before the provider has noticed anything, so only the provider's
  // own log line shows that the cancellation reached the operation.
  EXPECT_TRUE(driver_->process().WaitForStderr("create of hang ended: cancelled", milliseconds(10000)))
      << driver_->process().Stderr();
}

TEST_F(ProtocolTest, ControllerShutdownEndsTheProcess) {
  // Shutdown asks the provider to end by itself; the exit status is then collected below.
  EXPECT_TRUE(driver_->Shutdown());
  // The wait yields an optional, so this fails both when the process is still running after 3
  // seconds and when it exits with a code other than 0.
  EXPECT_EQ(driver_->process().WaitExit(milliseconds(3000)), 0);
}

}  // namespace
