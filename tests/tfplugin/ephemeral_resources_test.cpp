// Ephemeral resources in the framework: the catalog, the rules of validate,
// open, renew and close (in process, with plain C++ fakes), and their
// conversion to and from the protocol's messages.
#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/provider_server.h"
#include "internal/tfplugin/rpc_convert.h"
#include "internal/tfplugin/validators.h"
#include "tests/support/tfplugin_printers.h"
#include "tests/tfplugin/fake_provider.h"

namespace {

using namespace tfplugin;  // NOLINT: the fakes read better without the prefixes
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::Summaries;
using testsupport::fake::Wire;
using tfplugin::internal::ProviderServer;
namespace rpc = tfplugin::internal::rpc;
using Clock = std::chrono::system_clock;

// Shared by a test and its fakes. The test sets the callbacks and the flag, and the fakes call
// them and record what reached them; an empty callback means the fake adds nothing of its own. The
// fakes are made by factories inside the server, so this is how a test gets at them.
struct EphemeralHooks {
  std::function<void(const CallContext&, const OpenRequest&, OpenResponse&)> open;
  std::function<void(const CallContext&, const RenewRequest&, RenewResponse&)> renew;
  std::function<void(const CallContext&, const CloseRequest&, CloseResponse&)> close;
  std::function<void(ProviderConfigureResponse&)> provider_configure;
  bool configure_fails = false;
  // The provider data of each Configure call, in call order, including the calls that are made to
  // fail.
  std::vector<std::any> configured_with;
  int opened = 0;
  // The private data of each Close that reached a fake; nullopt stands for a request without any.
  std::vector<std::optional<std::string>> closed_with;
};

// "name" (required, "a" or "b") and "value" (computed, sensitive).
Schema SecretSchema() {
  Schema s;
  s.attributes = {StringAttribute("name").Required().Validate(validators::OneOf({"a", "b"})),
                  StringAttribute("value").Computed().Sensitive()};
  return s;
}
// Takes null and unknown values too, and does not apply the schema's rules, so tests can also
// build configurations that must be rejected, such as one that sets "value".
Value Secret(Value name, Value value) {
  return Value::Object(SecretSchema().type(), {{"name", std::move(name)}, {"value", std::move(value)}});
}

// Open only: renew and close are the framework's no-ops.
class SimpleEphemeral : public EphemeralResource, public EphemeralResourceWithConfigure {
 public:
  SimpleEphemeral(std::shared_ptr<EphemeralHooks> hooks, std::string suffix)
      : hooks_(std::move(hooks)), suffix_(std::move(suffix)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    // The provider's name comes first: "fake" and "_secret" make "fake_secret".
    resp.type_name = req.provider_type_name + suffix_;
  }
  void Schema(const CallContext&, SchemaResponse& resp) override { resp.schema = SecretSchema(); }
  void Configure(const CallContext&, const ConfigureRequest& req, ConfigureResponse& resp) override {
    hooks_->configured_with.push_back(req.provider_data);
    if (hooks_->configure_fails) resp.diagnostics.AddError("Configure failed", "by the test");
  }
  void Open(const CallContext& ctx, const OpenRequest& req, OpenResponse& resp) override {
    // Counted before the hook runs, so an Open that fails or throws still counts, and 0 means that
    // Open was not reached.
    ++hooks_->opened;
    if (hooks_->open) hooks_->open(ctx, req, resp);
  }

 protected:
  std::shared_ptr<EphemeralHooks> hooks_;
  std::string suffix_;
};

// The type that does have Renew and Close, through the two optional interfaces. Its schema,
// Configure and Open are those of SimpleEphemeral, with the suffix "_lease".
class LeasedEphemeral : public SimpleEphemeral, public EphemeralResourceWithRenew, public EphemeralResourceWithClose {
 public:
  explicit LeasedEphemeral(std::shared_ptr<EphemeralHooks> hooks) : SimpleEphemeral(std::move(hooks), "_lease") {}
  void Renew(const CallContext& ctx, const RenewRequest& req, RenewResponse& resp) override {
    if (hooks_->renew) hooks_->renew(ctx, req, resp);
  }
  void Close(const CallContext& ctx, const CloseRequest& req, CloseResponse& resp) override {
    // Recorded before the hook, so the call is noted whatever the hook does.
    hooks_->closed_with.push_back(req.private_data);
    if (hooks_->close) hooks_->close(ctx, req, resp);
  }
};

// The general fake provider with two ephemeral types added through the optional interface. The
// base gets fresh Hooks of its own, separate from the EphemeralHooks that the tests control.
class EphemeralProvider : public testsupport::fake::FakeProvider, public ProviderWithEphemeralResources {
 public:
  explicit EphemeralProvider(std::shared_ptr<EphemeralHooks> hooks)
      : FakeProvider(std::make_shared<testsupport::fake::Hooks>()), hooks_(std::move(hooks)) {}
  void Configure(const CallContext&, const ProviderConfigureRequest&, ProviderConfigureResponse& resp) override {
    if (hooks_->provider_configure) hooks_->provider_configure(resp);
  }
  std::vector<EphemeralResourceFactory> EphemeralResources() override {
    // The factories hold a copy of the shared pointer instead of this, so they do not depend on
    // the provider object staying alive.
    auto hooks = hooks_;
    return {[hooks] { return std::make_unique<SimpleEphemeral>(hooks, "_secret"); },
            [hooks] { return std::make_unique<LeasedEphemeral>(hooks); }};
  }

 private:
  std::shared_ptr<EphemeralHooks> hooks_;
};

// Gives each test its own hooks and server. Hooks may be changed between calls, since the server's
// fakes read them through the same shared pointer.
class EphemeralResourcesTest : public testing::Test {
 protected:
  ProviderServer& server() {
    // Made on first use and then kept, so what ConfigureProvider sets up is still there for a
    // later Open in the same test.
    if (!server_) {
      auto hooks = hooks_;
      server_ = std::make_unique<ProviderServer>([hooks] { return std::make_unique<EphemeralProvider>(hooks); });
    }
    return *server_;
  }
  rpc::OpenEphemeralResource::Response Open(const Value& config, const std::string& type = "fake_secret") {
    return server().OpenEphemeralResource({type, Wire(config)}, {});
  }

  std::shared_ptr<EphemeralHooks> hooks_ = std::make_shared<EphemeralHooks>();
  std::unique_ptr<ProviderServer> server_;
};

TEST_F(EphemeralResourcesTest, CatalogNamesAndDescribesThem) {
  auto meta = server().GetMetadata({}, {});
  // The expected order is alphabetical, although EphemeralResources() returns the "_secret"
  // factory first.
  EXPECT_THAT(meta.ephemeral_resources, ElementsAre("fake_lease", "fake_secret"));
  // The ordinary resources of the base fake stay in their own list, apart from the ephemeral ones.
  EXPECT_THAT(meta.resources, ElementsAre("fake_named", "fake_plain", "fake_thing"));
  EXPECT_TRUE(meta.diagnostics.empty());
  auto schema = server().GetProviderSchema({}, {});
  ASSERT_EQ(schema.ephemeral_resource_schemas.size(), 2u);
  EXPECT_EQ(schema.ephemeral_resource_schemas.at("fake_secret")->type(), SecretSchema().type());
  EXPECT_TRUE(schema.diagnostics.empty());
}

TEST_F(EphemeralResourcesTest, AProviderWithoutThemOffersNone) {
  // Uses the base fake, which does not implement ProviderWithEphemeralResources: both catalogs are
  // empty, and opening a type gives a diagnostic and no result.
  ProviderServer plain(testsupport::fake::FakeProviderFactory(std::make_shared<testsupport::fake::Hooks>()));
  EXPECT_THAT(plain.GetMetadata({}, {}).ephemeral_resources, IsEmpty());
  EXPECT_THAT(plain.GetProviderSchema({}, {}).ephemeral_resource_schemas, IsEmpty());
  auto open = plain.OpenEphemeralResource({"fake_secret", Wire(Secret(Value::String("a"), Value()))}, {});
  EXPECT_THAT(Summaries(open.diagnostics), ElementsAre("Ephemeral Resource Type Not Found"));
  EXPECT_FALSE(open.result.has_value());
}

TEST_F(EphemeralResourcesTest, ValidateRunsTheSchemasRules) {
  const Value null_value = Value::Null(Type::String());
  // One request and the summaries it must produce, in order; an empty list means the configuration
  // is accepted.
  struct Case {
    const char* name;
    rpc::ValidateEphemeralResourceConfig::Request req;
    std::vector<std::string> summaries;
  };
  // The cases differ from the valid one in a single respect. "c" is outside the allowed "a" and
  // "b", while an unknown name passes because there is no value to compare yet. "value" is
  // computed, so a configuration may not set it.
  const std::vector<Case> cases = {
      {"valid", {"fake_secret", Wire(Secret(Value::String("a"), null_value))}, {}},
      {"unknown is checked later", {"fake_secret", Wire(Secret(Value::Unknown(Type::String()), null_value))}, {}},
      {"validator", {"fake_secret", Wire(Secret(Value::String("c"), null_value))}, {"Invalid Attribute Value Match"}},
      {"computed set",
       {"fake_secret", Wire(Secret(Value::String("a"), Value::String("x")))},
       {"Invalid Configuration for Read-Only Attribute"}},
      {"no such type",
       {"fake_nothing", Wire(Secret(Value::String("a"), null_value))},
       {"Ephemeral Resource Type Not Found"}},
      {"unreadable", {"fake_secret", internal::DynamicValue::View("\xc1")}, {"Unable to Read Value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = server().ValidateEphemeralResourceConfig(c.req, {});
    EXPECT_EQ(Summaries(resp.diagnostics), c.summaries);
  }
  // Checked after all the cases: validating must not open anything, not even for the valid
  // configuration.
  EXPECT_EQ(hooks_->opened, 0);
}

TEST_F(EphemeralResourcesTest, OpenConfiguresWithTheEphemeralDataAndPassesTheResultOn) {
  // The two strings differ, so the last check of this test would notice if the ephemeral type were
  // given the data meant for resources.
  hooks_->provider_configure = [](ProviderConfigureResponse& resp) {
    resp.resource_data = std::string("for resources");
    resp.ephemeral_resource_data = std::string("for ephemeral resources");
  };
  // Has to come before Open, because the provider data handed to the ephemeral type is set during
  // this call.
  ASSERT_TRUE(
      server()
          .ConfigureProvider({"1.11.4", Wire(Value::Object(Type::Object({{"endpoint", Type::String()}}), {}))}, {})
          .diagnostics.empty());
  const Clock::time_point renew_at = Clock::now() + std::chrono::minutes(5);
  // The lambda refers to the local renew_at, so it may run only while this test body does.
  hooks_->open = [&](const CallContext&, const OpenRequest& req, OpenResponse& resp) {
    EXPECT_EQ(req.config.raw(), Secret(Value::String("a"), Value::Null(Type::String())));
    EXPECT_EQ(resp.result.raw(), req.config.raw());  // starts as the configuration
    // SetAttribute reports problems as diagnostics; appending them makes a failed write show up in
    // the check that resp has none.
    resp.diagnostics.Append(resp.result.SetAttribute(Path::Root("value"), Value::String("s3cret")));
    resp.renew_at = renew_at;
    resp.private_data = std::string("lease-1");
  };
  auto resp = Open(Secret(Value::String("a"), Value::Null(Type::String())));
  EXPECT_TRUE(resp.diagnostics.empty());
  ASSERT_TRUE(resp.result.has_value());
  EXPECT_EQ(*resp.result, Secret(Value::String("a"), Value::String("s3cret")));
  EXPECT_EQ(resp.renew_at, renew_at);
  EXPECT_EQ(resp.private_data, "lease-1");
  // Asserted first, so that element 0 exists; any_cast then throws if the data is not a
  // std::string.
  ASSERT_EQ(hooks_->configured_with.size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(hooks_->configured_with[0]), "for ephemeral resources");
}

TEST_F(EphemeralResourcesTest, AConfigurationNotYetKnownIsNotOpened) {
  auto resp = Open(Secret(Value::Unknown(Type::String()), Value::Null(Type::String())));
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(hooks_->opened, 0);
  ASSERT_TRUE(resp.result.has_value());
  // The result keeps the unknown name, and the computed "value", null in the configuration, turns
  // unknown since only an Open could supply it.
  EXPECT_EQ(*resp.result, Secret(Value::Unknown(Type::String()), Value::Unknown(Type::String())));
  EXPECT_FALSE(resp.renew_at.has_value());

  // When the configuration as a whole is unknown, the result is a single unknown of the schema's
  // type, not an object with unknown attributes.
  auto whole = Open(Value::Unknown(SecretSchema().type()));
  ASSERT_TRUE(whole.result.has_value());
  EXPECT_EQ(*whole.result, Value::Unknown(SecretSchema().type()));
  EXPECT_EQ(hooks_->opened, 0);
}

TEST_F(EphemeralResourcesTest, AFailedOrIncompleteOpenHandsNothingOn) {
  using Hook = std::function<void(const CallContext&, const OpenRequest&, OpenResponse&)>;
  // An Open hook that goes wrong in one way, and the summaries expected from it.
  struct Case {
    const char* name;
    Hook open;
    std::vector<std::string> summaries;
  };
  // The first hook fills in a result and private data before it reports its error, which shows
  // that partial output is dropped. The next two report nothing themselves: the missing or still
  // unknown result has to be noticed after Open returns. The last shows that an exception becomes
  // a diagnostic instead of leaving the call.
  const std::vector<Case> cases = {
      {"error with a partial result",
       [](const CallContext&, const OpenRequest&, OpenResponse& resp) {
         resp.diagnostics.Append(resp.result.SetAttribute(Path::Root("value"), Value::String("half")));
         resp.private_data = std::string("lease");
         resp.diagnostics.AddError("Open failed", "by the test");
       },
       {"Open failed"}},
      {"no result",
       [](const CallContext&, const OpenRequest&, OpenResponse& resp) { resp.result.RemoveResource(); },
       {"Missing Ephemeral Resource Result"}},
      {"unknown left",
       [](const CallContext&, const OpenRequest&, OpenResponse& resp) {
         resp.diagnostics.Append(resp.result.SetAttribute(Path::Root("value"), Value::Unknown(Type::String())));
       },
       {"Unknown Ephemeral Resource Result"}},
      {"thrown",
       [](const CallContext&, const OpenRequest&, OpenResponse&) { throw std::runtime_error("boom"); },
       {"Unexpected Provider Error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is kept from case to case; only the hook that its fakes look up is swapped.
    hooks_->open = c.open;
    auto resp = Open(Secret(Value::String("a"), Value::Null(Type::String())));
    EXPECT_EQ(Summaries(resp.diagnostics), c.summaries);
    EXPECT_FALSE(resp.result.has_value());
    // Private data is withheld along with the result, so the caller has nothing left to renew or
    // close.
    EXPECT_FALSE(resp.private_data.has_value());
  }
}

TEST_F(EphemeralResourcesTest, AFailedConfigureStopsTheOpen) {
  hooks_->configure_fails = true;
  auto resp = Open(Secret(Value::String("a"), Value::Null(Type::String())));
  // Only the configure error is expected; Open is not reached, so it adds no second diagnostic.
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Configure failed"));
  EXPECT_EQ(hooks_->opened, 0);
  EXPECT_FALSE(resp.result.has_value());
}

TEST_F(EphemeralResourcesTest, RenewAndCloseWithoutThemAreAcceptedAndDoNothing) {
  // "fake_secret" has no Renew, so the held private data comes back unchanged and no new renewal
  // time is set.
  auto renew = server().RenewEphemeralResource({"fake_secret", std::string("held")}, {});
  EXPECT_TRUE(renew.diagnostics.empty());
  EXPECT_FALSE(renew.renew_at.has_value());  // no further renewal
  EXPECT_EQ(renew.private_data, "held");
  auto close = server().CloseEphemeralResource({"fake_secret", std::nullopt}, {});
  EXPECT_TRUE(close.diagnostics.empty());
  EXPECT_THAT(hooks_->closed_with, IsEmpty());

  // The type is looked up even where the call would do nothing, so an unknown name is still an
  // error.
  EXPECT_THAT(Summaries(server().RenewEphemeralResource({"fake_nothing", std::nullopt}, {}).diagnostics),
              ElementsAre("Ephemeral Resource Type Not Found"));
  EXPECT_THAT(Summaries(server().CloseEphemeralResource({"fake_nothing", std::nullopt}, {}).diagnostics),
              ElementsAre("Ephemeral Resource Type Not Found"));
}

TEST_F(EphemeralResourcesTest, RenewAndCloseReachATypeThatHasThem) {
  const Clock::time_point next = Clock::now() + std::chrono::minutes(1);
  // Captures next by reference; a hook that refers to no locals replaces this one before the
  // second renewal.
  hooks_->renew = [&](const CallContext&, const RenewRequest& req, RenewResponse& resp) {
    EXPECT_EQ(req.private_data, "lease-1");
    EXPECT_EQ(resp.private_data, "lease-1");  // starts as the request's
    resp.renew_at = next;
    resp.private_data = std::string("lease-2");
  };
  auto renew = server().RenewEphemeralResource({"fake_lease", std::string("lease-1")}, {});
  EXPECT_TRUE(renew.diagnostics.empty());
  EXPECT_EQ(renew.renew_at, next);
  EXPECT_EQ(renew.private_data, "lease-2");

  hooks_->renew = [](const CallContext&, const RenewRequest&, RenewResponse& resp) {
    // Sets a time as well as an error, so the check below proves that a failed renewal drops the
    // time instead of passing it on.
    resp.renew_at = Clock::now();
    resp.diagnostics.AddError("Renew failed", "by the test");
  };
  auto failed = server().RenewEphemeralResource({"fake_lease", std::string("lease-2")}, {});
  EXPECT_THAT(Summaries(failed.diagnostics), ElementsAre("Renew failed"));
  EXPECT_FALSE(failed.renew_at.has_value());

  hooks_->close = [](const CallContext&, const CloseRequest&, CloseResponse& resp) {
    resp.diagnostics.AddWarning("Closed", "by the test");
  };
  auto close = server().CloseEphemeralResource({"fake_lease", std::string("lease-2")}, {});
  EXPECT_THAT(Summaries(close.diagnostics), ElementsAre("Closed"));
  // A single entry: the one Close above, with the private data from its request. Neither renewal
  // added anything.
  EXPECT_THAT(hooks_->closed_with, ElementsAre(std::optional<std::string>("lease-2")));
}

TEST(EphemeralConversionTest, OpenAnswerCarriesResultRenewTimeAndPrivateData) {
  rpc::OpenEphemeralResource::Response resp;
  resp.result = Secret(Value::String("a"), Value::String("s"));
  // A time with a fraction, 1700000000.25 s, which must arrive split into 1700000000 seconds and
  // 250000000 nanoseconds. It compiles only where system_clock counts in nanoseconds or finer.
  resp.renew_at = Clock::time_point(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(250000000));
  // The length is given because the data starts with a zero byte: 1 + 5 letters = 6. Without it
  // the string would end at once and be empty.
  resp.private_data = std::string("\x00lease", 6);
  tfplugin6::OpenEphemeralResource::Response out;
  internal::ToProto(resp, &out);
  // Compares encoded bytes, so the message must hold the same encoding that DynamicValue gives for
  // this value.
  EXPECT_EQ(out.result().msgpack(), internal::DynamicValue::Of(*resp.result).msgpack());
  ASSERT_TRUE(out.has_renew_at());
  EXPECT_EQ(out.renew_at().seconds(), 1700000000);
  EXPECT_EQ(out.renew_at().nanos(), 250000000);
  ASSERT_TRUE(out.has_private_());
  EXPECT_EQ(out.private_(), std::string("\x00lease", 6));
  EXPECT_EQ(out.diagnostics_size(), 0);

  // Nothing set: no result, no renewal, no private data (empty is not absent).
  rpc::OpenEphemeralResource::Response failed;
  failed.diagnostics.AddError("Open failed", "detail");
  tfplugin6::OpenEphemeralResource::Response failed_out;
  internal::ToProto(failed, &failed_out);
  EXPECT_FALSE(failed_out.has_result());
  EXPECT_FALSE(failed_out.has_renew_at());
  EXPECT_FALSE(failed_out.has_private_());
  ASSERT_EQ(failed_out.diagnostics_size(), 1);
  EXPECT_EQ(failed_out.diagnostics(0).summary(), "Open failed");

  rpc::OpenEphemeralResource::Response empty_private;
  // Present but empty, unlike the response above, where private_data was not set at all; the
  // message must keep the two apart.
  empty_private.private_data = std::string();
  tfplugin6::OpenEphemeralResource::Response empty_out;
  internal::ToProto(empty_private, &empty_out);
  EXPECT_TRUE(empty_out.has_private_());
}

TEST(EphemeralConversionTest, RenewAndCloseRequestsKeepAbsentApartFromEmpty) {
  tfplugin6::RenewEphemeralResource::Request renew;
  renew.set_type_name("fake_lease");
  EXPECT_EQ(internal::FromProto(renew).private_data, std::nullopt);
  // Setting the field, even to an empty string, marks it as present, so the result changes from
  // nullopt to an empty string.
  renew.set_private_("");
  EXPECT_EQ(internal::FromProto(renew).private_data, std::string());
  EXPECT_EQ(internal::FromProto(renew).type_name, "fake_lease");

  tfplugin6::CloseEphemeralResource::Request close;
  close.set_type_name("fake_lease");
  EXPECT_EQ(internal::FromProto(close).private_data, std::nullopt);
  close.set_private_("lease");
  EXPECT_EQ(internal::FromProto(close).private_data, "lease");

  rpc::RenewEphemeralResource::Response renewed;
  // This is -999999999 ns. Rounding the seconds down gives -1 and leaves 1 ns; rounding towards
  // zero would give 0 seconds and negative nanoseconds.
  renewed.renew_at = Clock::time_point(std::chrono::seconds(-1) + std::chrono::nanoseconds(1));
  tfplugin6::RenewEphemeralResource::Response out;
  internal::ToProto(renewed, &out);
  // Before the epoch the nanoseconds still count forward.
  EXPECT_EQ(out.renew_at().seconds(), -1);
  EXPECT_EQ(out.renew_at().nanos(), 1);
  EXPECT_FALSE(out.has_private_());
}

}  // namespace
