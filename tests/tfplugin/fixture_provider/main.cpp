// A tiny provider built on the framework alone, served the way the host starts
// plugins. The protocol tests drive it.
//
//   fixture_thing  — resource: id (computed, kept from state), name (required),
//                    mode (optional, "fast" or "slow", replaces on change),
//                    configured (computed: the provider's configure data).
//                    Names with a meaning: "hang" waits in Create until the call
//                    is cancelled; "vanish" makes Update return no state; Read of
//                    id "gone" removes the object, Read of id "throw" throws,
//                    Read of id "latin1" answers Latin-1 bytes in a value and
//                    in a warning (as a service's error page would bring them).
//   fixture_plain  — resource without import.
//   fixture_items  — data source: prefix (optional), items (computed list of
//                    {name, size}), configured (computed).
#include <any>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/serve.h"
#include "internal/tfplugin/types.h"
#include "internal/tfplugin/validators.h"

namespace {

using namespace tfplugin;  // NOLINT: a fixture reads better without the prefixes

// The pointer form of any_cast gives null for an empty any or another type instead of throwing, so
// a type that got no data reports "unconfigured". The match is exact: a std::string is found, a
// const char* is not.
std::string DataText(const std::any& data) {
  if (const auto* text = std::any_cast<std::string>(&data)) return *text;
  return "unconfigured";
}

// Get fills such a model from a plan, state or config, and Set writes it back. Fields pairs
// attribute names with members, so a change to the attributes in ThingResource::Schema has to be
// made here as well.
struct thingModel {
  String ID;
  String Name;
  String Mode;
  String Configured;
  static constexpr auto Fields() {
    return std::make_tuple(Field("id", &thingModel::ID), Field("name", &thingModel::Name),
                           Field("mode", &thingModel::Mode), Field("configured", &thingModel::Configured));
  }
};

// Configure stores the provider's data in data_, and Create, Read and Update copy it into
// "configured". A test can thus see in the state what reached the resource.
class ThingResource : public Resource, public ResourceWithConfigure, public ResourceWithImportState {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + "_thing";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override {
    resp.schema.description = "A thing for protocol tests.";
    // "id" takes its value from the state when the plan has it unknown, and Update relies on that,
    // since it writes back the id it finds in the plan. "configured" has no such modifier and is
    // set anew by each operation. A changed "mode" replaces the object, so Update has no code for
    // it.
    resp.schema.attributes = {
        StringAttribute("id").Computed().Describe("Identifier.").Modify(planmodifiers::UseStateForUnknown()),
        StringAttribute("name").Required().Describe("Name of the thing."),
        StringAttribute("mode")
            .Optional()
            .Describe("How it runs.")
            .Validate(validators::OneOf({"fast", "slow"}))
            .Modify(planmodifiers::RequiresReplace()),
        StringAttribute("configured").Computed().Sensitive().Describe("What the provider was configured with."),
    };
  }
  void Configure(const CallContext&, const ConfigureRequest& req, ConfigureResponse&) override {
    data_ = DataText(req.provider_data);
  }
  void Create(const CallContext& ctx, const CreateRequest& req, CreateResponse& resp) override {
    thingModel m;
    resp.diagnostics.Append(req.plan.Get(m));
    // After a failed Get the model may be only partly filled, so nothing is read from it.
    if (resp.diagnostics.HasError()) return;
    if (m.Name.ValueString() == "hang") {
      // Written for the tests, which see the plugin's standard error as the host does.
      std::fprintf(stderr, "[INFO] create of hang started\n");
      // Bounded, so a broken cancellation fails the test instead of hanging it.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Cancellation is polled, so it is noticed about ten milliseconds after it happens. The
      // steady clock keeps the deadline from moving when the system time is changed.
      while (!ctx.Cancelled() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::fprintf(stderr, "[INFO] create of hang ended: %s\n", ctx.Cancelled() ? "cancelled" : "timed out");
      // Both endings are errors and neither sets a state; the detail tells a test which of the two
      // it was.
      resp.diagnostics.AddError("Create cancelled",
                                ctx.Cancelled() ? "the call was cancelled" : "the call was never cancelled");
      return;
    }
    // Computed values have to be known once the create is done, so both are filled before Set. A
    // thing named "a" gets the id "id-a"; name and mode go back as planned.
    m.ID = String::Known("id-" + m.Name.ValueString());
    m.Configured = String::Known(data_);
    resp.diagnostics.Append(resp.state.Set(m));
  }
  // The id chooses the behaviour here, where Create and Update go by the name. An import can set
  // any id, so a test can reach each branch that way.
  void Read(const CallContext&, const ReadRequest& req, ReadResponse& resp) override {
    thingModel m;
    resp.diagnostics.Append(req.state.Get(m));
    if (resp.diagnostics.HasError()) return;
    if (m.ID.ValueString() == "gone") {
      // Tells the host that the object no longer exists, which is not an error; Terraform then
      // plans to create it again.
      resp.state.RemoveResource();
      return;
    }
    // Leaves by an exception and not by a diagnostic, so the framework's own handling of a
    // throwing method is what answers the host.
    if (m.ID.ValueString() == "throw") throw std::runtime_error("a fixture failure");
    if (m.ID.ValueString() == "latin1") {
      // A lone \xe9 byte is not valid UTF-8, and it stands here in the path's key, the summary and
      // the detail. A hex escape takes in every hex digit that follows, so each one is followed by
      // the end of the literal or by a character that is no hex digit; "\xe9e" would be a
      // different escape.
      resp.diagnostics.AddAttributeWarning(Path::Root("name").ElementKey("cl\xe9"), "Caf\xe9 failed",
                                           "status=500: 500 Internal Server Error (body=<p>Caf\xe9 ferm\xe9</p>)");
      // The same byte also goes into a state value, which travels by another way than the warning
      // does.
      m.Configured = String::Known("Caf\xe9");
      resp.diagnostics.Append(resp.state.Set(m));
      return;
    }
    // An import sets only the id, so the required name is still null at the first read: the id "x"
    // becomes the name "imported-x". On a later read the name is there and is kept.
    if (m.Name.IsNull()) m.Name = String::Known("imported-" + m.ID.ValueString());
    // Taken from the current configuration on each read, so a changed endpoint shows after a
    // refresh.
    m.Configured = String::Known(data_);
    resp.diagnostics.Append(resp.state.Set(m));
  }
  // Starts from the plan, so id, name and mode go into the state as planned and only "configured"
  // is replaced.
  void Update(const CallContext&, const UpdateRequest& req, UpdateResponse& resp) override {
    thingModel m;
    resp.diagnostics.Append(req.plan.Get(m));
    if (resp.diagnostics.HasError()) return;
    if (m.Name.ValueString() == "vanish") {
      // No diagnostic is added, so the missing state is the only sign the framework gets.
      resp.state.RemoveResource();
      return;
    }
    m.Configured = String::Known(data_);
    resp.diagnostics.Append(resp.state.Set(m));
  }
  // A thing exists only in the state, so there is nothing outside it to remove.
  void Delete(const CallContext&, const DeleteRequest&, DeleteResponse&) override {}
  void ImportState(const CallContext&, const ImportStateRequest& req, ImportStateResponse& resp) override {
    // Sets the id alone. Name and configured are filled by the read that follows an import, and
    // mode stays null.
    resp.diagnostics.Append(resp.state.SetAttribute(Path::Root("id"), Value::String(req.id)));
  }

 private:
  // The same text DataText falls back to, so an object that was never configured and one that got
  // no string look alike.
  std::string data_ = "unconfigured";
};

// The model for PlainResource, with the two attributes its schema declares.
struct plainModel {
  String ID;
  String Name;
  static constexpr auto Fields() {
    return std::make_tuple(Field("id", &plainModel::ID), Field("name", &plainModel::Name));
  }
};

// Takes no data from the provider and offers no import, since it implements neither interface. Its
// id is a constant, so objects of this type differ only by name.
class PlainResource : public Resource {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + "_plain";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override {
    resp.schema.attributes = {StringAttribute("id").Computed(), StringAttribute("name").Required()};
  }
  void Create(const CallContext&, const CreateRequest& req, CreateResponse& resp) override {
    plainModel m;
    resp.diagnostics.Append(req.plan.Get(m));
    m.ID = String::Known("plain");
    // The id is set in the model even after a failed Get, but the model reaches the state only
    // when there was no error.
    if (!resp.diagnostics.HasError()) resp.diagnostics.Append(resp.state.Set(m));
  }
  void Read(const CallContext&, const ReadRequest&, ReadResponse&) override {}
  void Update(const CallContext&, const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const CallContext&, const DeleteRequest&, DeleteResponse&) override {}
};

// One element of "items"; its names match the nested attributes in ItemsDataSource::Schema.
struct itemModel {
  String Name;
  Int64 Size;
  static constexpr auto Fields() {
    return std::make_tuple(Field("name", &itemModel::Name), Field("size", &itemModel::Size));
  }
};
// The list member holds itemModel values, so one Set writes the outer attributes and the nested
// ones together.
struct itemsModel {
  String Prefix;
  List<itemModel> Items;
  String Configured;
  static constexpr auto Fields() {
    return std::make_tuple(Field("prefix", &itemsModel::Prefix), Field("items", &itemsModel::Items),
                           Field("configured", &itemsModel::Configured));
  }
};

class ItemsDataSource : public DataSource, public DataSourceWithConfigure {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + "_items";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override {
    resp.schema.description = "Items for protocol tests.";
    resp.schema.attributes = {
        StringAttribute("prefix").Optional().Describe("Prefix of the names."),
        ListNestedAttribute("items", {StringAttribute("name").Computed(), Int64Attribute("size").Computed()})
            .Computed()
            .Describe("The items."),
        StringAttribute("configured").Computed(),
    };
  }
  void Configure(const CallContext&, const ConfigureRequest& req, ConfigureResponse&) override {
    data_ = DataText(req.provider_data);
  }
  void Read(const CallContext&, const DataSourceReadRequest& req, DataSourceReadResponse& resp) override {
    itemsModel m;
    // A data source has no plan, so the model is read from the config, where the computed
    // attributes have no value yet. They are filled below before the whole model is written as
    // state.
    resp.diagnostics.Append(req.config.Get(m));
    if (resp.diagnostics.HasError()) return;
    // Only a null prefix falls back to "item". The prefix "web" gives "web-1" with size 1 and
    // "web-2" with size 2, and an empty prefix gives "-1" and "-2".
    const std::string prefix = m.Prefix.IsNull() ? "item" : m.Prefix.ValueString();
    m.Items = List<itemModel>::Known({itemModel{String::Known(prefix + "-1"), Int64::Known(1)},
                                      itemModel{String::Known(prefix + "-2"), Int64::Known(2)}});
    m.Configured = String::Known(data_);
    resp.diagnostics.Append(resp.state.Set(m));
  }

 private:
  std::string data_ = "unconfigured";
};

struct providerModel {
  String Endpoint;
  static constexpr auto Fields() { return std::make_tuple(Field("endpoint", &providerModel::Endpoint)); }
};

// Turns the endpoint into the data that the resources and data sources later report as
// "configured", which lets a test follow a setting from the provider's config to a state.
class FixtureProvider : public Provider {
 public:
  void Metadata(const CallContext&, ProviderMetadataResponse& resp) override {
    resp.type_name = "fixture";
    resp.version = "0.0.1";
  }
  void Schema(const CallContext&, SchemaResponse& resp) override {
    resp.schema.attributes = {StringAttribute("endpoint").Optional().Describe("Where the fixture lives.")};
  }
  void Configure(const CallContext&, const ProviderConfigureRequest& req, ProviderConfigureResponse& resp) override {
    providerModel m;
    resp.diagnostics.Append(req.config.Get(m));
    if (resp.diagnostics.HasError()) return;
    if (m.Endpoint.ValueString() == "refuse") {
      resp.diagnostics.AddError("Refused", "the fixture refuses this endpoint");
      // Returns before either data field is set, so a refused configuration passes nothing on.
      return;
    }
    // Has to be a std::string, because std::any keeps the exact type and DataText looks for that
    // one. A bare literal would be stored as a const char* and read as "unconfigured".
    const std::string data = m.Endpoint.IsKnown() ? m.Endpoint.ValueString() : "default";
    // Resources and data sources get their data through separate fields, so both have to be set.
    resp.resource_data = data;
    resp.data_source_data = data;
  }
  std::vector<ResourceFactory> Resources() override {
    // Each call makes a fresh object whose data_ is back at its default, so Configure has to run
    // on the same object before its operations can report the data.
    return {[] { return std::make_unique<ThingResource>(); }, [] { return std::make_unique<PlainResource>(); }};
  }
  std::vector<DataSourceFactory> DataSources() override {
    return {[] { return std::make_unique<ItemsDataSource>(); }};
  }
};

}  // namespace

// As a real provider starts; the "late" build leaves the handshake to Serve.
#ifndef TFPLUGIN_FIXTURE_LATE_HANDSHAKE
TFPLUGIN_HANDSHAKE_BEFORE_STATIC_INIT();
#endif

int main(int argc, char** argv) {
  ServeOptions options;
  options.address = "registry.terraform.io/test/fixture";
  // The count is checked first, because argv[1] is null without arguments and a std::string must
  // not be made from null. Only the first argument is looked at.
  options.debug = argc > 1 && std::string(argv[1]) == "-debug";
  // An empty answer from Serve means success; anything else ends the process with status 3.
  return Serve([] { return std::make_unique<FixtureProvider>(); }, options).empty() ? 0 : 3;
}
