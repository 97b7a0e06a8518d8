/*
 * Passes one shared Hooks object from the provider, through its factories, to the resource, data
 * source and list objects it makes, so a test steers and watches them all from one place. The
 * framework calls the overrides, and each operation hands its arguments unchanged to the matching
 * hook, or returns with the response untouched when that hook is empty. The schema functions feed
 * both the Schema answers and the type helpers, so the values a test builds with Thing or Items
 * have the types the server is told about. Wire turns such a value into request form and Received
 * reads a response back.
 */
#pragma once

// A provider of plain C++ fakes for driving the framework's ProviderServer in
// process: one resource type "fake_thing" (id computed, name optional), the
// same with an identity ("fake_named": id required for import, zone optional)
// and a list resource of that name (its config: "prefix", optional), one
// without import ("fake_plain"), and one data source "fake_items" (name
// optional, value computed). Each operation runs the test's hook, if set.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/rpc.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/validators.h"

namespace testsupport::fake {

using namespace tfplugin;  // NOLINT: fakes read better without the prefixes

// The overrides look at these members at the moment of the call, so a test may set or replace a
// hook after the server exists. Each one is tested before use, because calling an empty
// std::function throws std::bad_function_call.
struct Hooks {
  std::function<void(const CallContext&, const ProviderConfigureRequest&, ProviderConfigureResponse&)>
      provider_configure;
  // Shared by the managed, list and data source types that take a Configure; provider_configure
  // above is the provider's own.
  std::function<void(const CallContext&, const ConfigureRequest&, ConfigureResponse&)> configure;
  std::function<void(const CallContext&, const CreateRequest&, CreateResponse&)> create;
  std::function<void(const CallContext&, const ReadRequest&, ReadResponse&)> read;
  std::function<void(const CallContext&, const UpdateRequest&, UpdateResponse&)> update;
  // Called del because delete is a keyword.
  std::function<void(const CallContext&, const DeleteRequest&, DeleteResponse&)> del;
  std::function<void(const CallContext&, const ImportStateRequest&, ImportStateResponse&)> import;
  std::function<void(const CallContext&, const ModifyPlanRequest&, ModifyPlanResponse&)> modify_plan;
  std::function<void(const CallContext&, const DataSourceReadRequest&, DataSourceReadResponse&)> data_source_read;
  // Results leave one by one through ListResults while the hook is still running; the ListResponse
  // carries what concerns the listing as a whole.
  std::function<void(const CallContext&, const ListRequest&, ListResults&, ListResponse&)> list;
  // What fake_thing's updates start from; read when the provider's types are described.
  UpdateStart update_start = UpdateStart::kPlan;
  // What the object types' Configure received, last call last (one call at a time).
  std::vector<std::any> configured_with;
};

// Used by the plain, thing and named resources alike, so an attribute added here changes all
// three, and also the type that Thing builds and Received decodes by default.
inline Schema ThingSchema() {
  Schema s;
  s.attributes = {StringAttribute("id").Computed(), StringAttribute("name").Optional()};
  return s;
}
inline Schema ItemsSchema() {
  Schema s;
  s.attributes = {StringAttribute("name").Optional(), StringAttribute("value").Computed()};
  return s;
}
// With "zone" optional, an identity that holds only an "id" is complete, which is what the list
// tests send.
inline Schema NamedIdentitySchema() {
  Schema s;
  s.attributes = {StringAttribute("id").Required(), StringAttribute("zone").Optional()};
  return s;
}
// The list's config: "prefix", optional, at least one character when set.
inline Schema NamedListSchema() {
  Schema s;
  s.attributes = {StringAttribute("prefix").Optional().Validate(validators::LengthAtLeast(1))};
  return s;
}
// These types are derived from the schemas rather than written out again, so the two cannot drift
// apart.
inline Type ThingType() { return ThingSchema().type(); }
inline Type NamedIdentityType() { return NamedIdentitySchema().type(); }
inline Type ItemsType() { return ItemsSchema().type(); }

// A value of the thing or items type; a null attribute for a null text.
inline Value Thing(const char* id, const char* name) {
  // A null pointer must not reach a std::string, so it becomes a typed null here. Thing("1",
  // nullptr) has id "1" and a null name, while Thing("1", "") has a name that is known and empty.
  auto str = [](const char* s) { return s ? Value::String(s) : Value::Null(Type::String()); };
  return Value::Object(ThingType(), {{"id", str(id)}, {"name", str(name)}});
}
// Takes values instead of text, so that a test can also pass an unknown.
inline Value Items(Value name, Value value) {
  return Value::Object(ItemsType(), {{"name", std::move(name)}, {"value", std::move(value)}});
}
inline internal::DynamicValue Wire(const Value& v) { return internal::DynamicValue::Of(v); }
// What the host receives as a state of `type`; nothing when none is sent, or
// when the bytes are not one.
inline std::optional<Value> Received(const internal::DynamicValue& dv, const Type& type = ThingType()) {
  // Decode reports failure through its second part, and an empty text means success. A null that
  // decodes cleanly comes back as an optional that holds a null value, not as nullopt.
  auto [value, err] = internal::Decode(dv, type);
  if (!err.empty()) return std::nullopt;
  return value;
}
// For response fields that may be left out altogether; an absent one is answered without decoding.
inline std::optional<Value> Received(const std::optional<internal::DynamicValue>& dv, const Type& type = ThingType()) {
  if (!dv) return std::nullopt;
  return Received(*dv, type);
}

// Implements the basic operations and none of the optional interfaces, so a type made directly
// from this class has no import, no plan modification and no Configure, and adds nothing to
// configured_with. ThingResource builds on it.
class PlainResource : public Resource {
 public:
  PlainResource(std::shared_ptr<Hooks> hooks, std::string suffix)
      : hooks_(std::move(hooks)), suffix_(std::move(suffix)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    // The provider name "fake" and the suffix "_plain" give "fake_plain".
    resp.type_name = req.provider_type_name + suffix_;
  }
  // Inside the class the name Schema finds this method and hides the framework's type, so the
  // schema object is built by a free function outside.
  void Schema(const CallContext&, SchemaResponse& resp) override { resp.schema = ThingSchema(); }
  void Create(const CallContext& ctx, const CreateRequest& req, CreateResponse& resp) override {
    if (hooks_->create) hooks_->create(ctx, req, resp);
  }
  void Read(const CallContext& ctx, const ReadRequest& req, ReadResponse& resp) override {
    if (hooks_->read) hooks_->read(ctx, req, resp);
  }
  void Update(const CallContext& ctx, const UpdateRequest& req, UpdateResponse& resp) override {
    if (hooks_->update) hooks_->update(ctx, req, resp);
  }
  void Delete(const CallContext& ctx, const DeleteRequest& req, DeleteResponse& resp) override {
    if (hooks_->del) hooks_->del(ctx, req, resp);
  }

 protected:
  std::shared_ptr<Hooks> hooks_;
  std::string suffix_;
};

// Adds the optional operations as further interfaces beside the inherited ones. The suffix is a
// parameter so that the same behaviour can be offered under another type name.
class ThingResource : public PlainResource,
                      public ResourceWithConfigure,
                      public ResourceWithImportState,
                      public ResourceWithModifyPlan {
 public:
  explicit ThingResource(std::shared_ptr<Hooks> hooks, std::string suffix = "_thing")
      : PlainResource(std::move(hooks), std::move(suffix)) {}
  void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) override {
    // Recorded ahead of the hook, so the entry is there even when the hook reports an error or
    // throws.
    hooks_->configured_with.push_back(req.provider_data);
    if (hooks_->configure) hooks_->configure(ctx, req, resp);
  }
  void ImportState(const CallContext& ctx, const ImportStateRequest& req, ImportStateResponse& resp) override {
    if (hooks_->import) hooks_->import(ctx, req, resp);
  }
  void ModifyPlan(const CallContext& ctx, const ModifyPlanRequest& req, ModifyPlanResponse& resp) override {
    if (hooks_->modify_plan) hooks_->modify_plan(ctx, req, resp);
  }
  UpdateStart UpdateStartsFrom() const override { return hooks_->update_start; }
};

// Everything but the identity comes from ThingResource. The suffix has to stay equal to the one in
// NamedListResource, because a list type is matched by name with a managed type that has an
// identity.
class NamedResource : public ThingResource, public ResourceWithIdentity {
 public:
  explicit NamedResource(std::shared_ptr<Hooks> hooks) : ThingResource(std::move(hooks), "_named") {}
  void IdentitySchema(const CallContext&, SchemaResponse& resp) override { resp.schema = NamedIdentitySchema(); }
};

// Lists objects of the type NamedResource manages, hence the same "_named" in Metadata. It shares
// no base with the managed types, so it keeps its own pointer to the hooks.
class NamedListResource : public ListResource, public ListResourceWithConfigure {
 public:
  explicit NamedListResource(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + "_named";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override { resp.schema = NamedListSchema(); }
  void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) override {
    hooks_->configured_with.push_back(req.provider_data);
    if (hooks_->configure) hooks_->configure(ctx, req, resp);
  }
  void List(const CallContext& ctx, const ListRequest& req, ListResults& results, ListResponse& resp) override {
    // Without a hook the listing hands over no result and adds no error.
    if (hooks_->list) hooks_->list(ctx, req, results, resp);
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

class ItemsDataSource : public DataSource, public DataSourceWithConfigure {
 public:
  explicit ItemsDataSource(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + "_items";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override { resp.schema = ItemsSchema(); }
  void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) override {
    hooks_->configured_with.push_back(req.provider_data);
    if (hooks_->configure) hooks_->configure(ctx, req, resp);
  }
  void Read(const CallContext& ctx, const DataSourceReadRequest& req, DataSourceReadResponse& resp) override {
    if (hooks_->data_source_read) hooks_->data_source_read(ctx, req, resp);
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

class FakeProvider : public Provider, public ProviderWithListResources {
 public:
  explicit FakeProvider(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const CallContext&, ProviderMetadataResponse& resp) override { resp.type_name = "fake"; }
  void Schema(const CallContext&, SchemaResponse& resp) override {
    // Nothing in this class reads "endpoint"; the config goes to the provider_configure hook as it
    // came.
    resp.schema.attributes = {StringAttribute("endpoint").Optional()};
  }
  void Configure(const CallContext& ctx, const ProviderConfigureRequest& req,
                 ProviderConfigureResponse& resp) override {
    if (hooks_->provider_configure) hooks_->provider_configure(ctx, req, resp);
  }
  std::vector<ResourceFactory> Resources() override {
    // The factories capture this copy instead of the provider itself, so they do not depend on its
    // lifetime and keep the hooks alive on their own.
    auto hooks = hooks_;
    // Each call of a factory makes a new object. What has to last from one call to the next
    // therefore lives in Hooks and not in the objects.
    return {[hooks] { return std::make_unique<ThingResource>(hooks); },
            [hooks] { return std::make_unique<PlainResource>(hooks, "_plain"); },
            [hooks] { return std::make_unique<NamedResource>(hooks); }};
  }
  std::vector<DataSourceFactory> DataSources() override {
    auto hooks = hooks_;
    return {[hooks] { return std::make_unique<ItemsDataSource>(hooks); }};
  }
  std::vector<ListResourceFactory> ListResources() override {
    auto hooks = hooks_;
    return {[hooks] { return std::make_unique<NamedListResource>(hooks); }};
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

inline ProviderFactory FakeProviderFactory(std::shared_ptr<Hooks> hooks) {
  // The factory can be run more than once, and every provider it makes shares the same hooks.
  return [hooks] { return std::make_unique<FakeProvider>(hooks); };
}

}  // namespace testsupport::fake
