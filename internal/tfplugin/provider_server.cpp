/*
 * Answers the host's calls on a provider. A typical operation finds the type in the catalog,
 * decodes the host's values against its schema, makes and configures a new instance, runs it, then
 * checks and encodes what it left in the response. Run wraps the call bodies, turning an exception
 * into a diagnostic and masking the texts last; ListResource, which sends events instead of one
 * response, catches for itself. Calls share two things, each under its own mutex: the data and
 * mask of the last good ConfigureProvider, and the stop flag that StopProvider raises for the
 * operations then running.
 */
#include "internal/tfplugin/provider_server.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/planning.h"
#include "internal/tfplugin/upgrade_state.h"

namespace tfplugin::internal {
namespace {

// Reads a value the host sent against the schema of the call's type; long
// texts equal to those of `sharing` share its storage.
bool Read(const DynamicValue& dv, const Schema& schema, const char* what, Value& out, Diagnostics& diags,
          const Value* sharing = nullptr) {
  // An empty error text is Decode's sign of success. `out` is assigned only then, so on failure
  // the caller's value stays what it was, and the diagnostic names the value by `what`.
  auto [value, error] = Decode(dv, schema.type(), sharing);
  if (!error.empty()) {
    diags.AddError("Unable to Read Value",
                   std::string("The ") + what + " sent by the host could not be read: " + error);
    return false;
  }
  out = std::move(value);
  return true;
}

// The identity the host sent, read against the type's identity schema: a
// null object when it sent none, an empty TfObject when the type has none.
bool ReadIdentity(const std::optional<DynamicValue>& sent, const ResourceType& type, TfObject& out,
                  Diagnostics& diags) {
  // An identity sent for a type without an identity schema is passed over here without an error;
  // ImportResourceState, which must refuse it, looks at the request itself.
  if (!type.identity_schema) {
    out = TfObject();
    return true;
  }
  // Starts as a typed null, so a host that sent nothing yields a null object of the right type
  // rather than a failure.
  Value identity = Value::Null(type.identity_schema->type());
  if (sent && !Read(*sent, *type.identity_schema, "resource identity", identity, diags)) return false;
  out = TfObject(type.identity_schema, std::move(identity));
  return true;
}

// The identity the host gets with an object that an operation left in the
// state. The host drops a stored identity that an answer leaves out, so a type
// with identities must always give a known one (an update of an object the
// host holds none for may leave it to the next read); after an error, whatever
// the operation holds goes back, as the state does.
std::optional<Value> IdentityAfter(const ResourceType& type, const TfObject& identity, const std::string& operation,
                                   Diagnostics& diags, bool required = true) {
  if (!type.identity_schema) return std::nullopt;
  // Worked out before the cases below because an answer with errors may still carry an identity,
  // but only one that is neither null nor partly unknown.
  const bool usable = !identity.IsNull() && identity.IsWhollyKnown();
  // `diags` is the call's whole list, so an error added just before, such as a missing state, also
  // counts and no second one is piled on it. With required false, a null identity is accepted in
  // silence, while a partly unknown one is still refused further down.
  if (diags.HasError() || (!required && identity.IsNull())) {
    return usable ? std::optional<Value>(identity.raw()) : std::nullopt;
  }
  if (identity.IsNull()) {
    diags.AddError("Missing Resource Identity After " + operation,
                   "The resource returned no identity for the object after having no errors in the " + operation +
                       ". This is a bug in the provider.");
    return std::nullopt;
  }
  if (!identity.IsWhollyKnown()) {
    diags.AddError("Unknown Resource Identity After " + operation,
                   "The resource left values of the object's identity unknown after the " + operation +
                       "; every value must be known. This is a bug in the provider.");
    return std::nullopt;
  }
  return identity.raw();
}

// The results of one listing on their way to the host: each is checked (an
// identity, and the object when it was asked for, wholly known) and sent at
// once; the listing ends at the limit, when the host stops reading, when the
// call is cancelled, or after a result that carries an error.
class ResultStream final : public ListResults {
 public:
  // Keeps references to the type, the context, the sender and the list of sent diagnostics, so all
  // four must outlive the stream. From the request only the two settings are copied.
  ResultStream(const ListResourceType& type, const rpc::ListResource::Request& req, const CallContext& ctx,
               const rpc::ListResource::Send& send, Diagnostics& sent)
      : type_(type), include_(req.include_resource_object), limit_(req.limit), ctx_(ctx), send_(send), sent_(sent) {}

  // Both objects are nulls of the managed type's schemas, so a result that the listing sends
  // without filling in its identity is refused by Check.
  ListResult NewResult() const override {
    return ListResult{TfObject(type_.identity_schema, Value::Null(type_.identity_schema->type())),
                      "",
                      TfObject(type_.resource_schema, Value::Null(type_.resource_schema->type())),
                      {}};
  }

  bool Send(ListResult result) override {
    // The end is lasting: a listing that ignores the first false and goes on sending gets false
    // again and nothing more reaches the host. A cancellation is noticed here, before the next
    // result goes out.
    if (ended_ || ctx_.Cancelled()) return End();
    rpc::ListResource::Event event;
    event.diagnostics = std::move(result.diagnostics);
    // A result that already carries an error is not checked, since it goes out as an error in any
    // case.
    if (!event.diagnostics.HasError()) Check(result, event.diagnostics);
    if (event.diagnostics.HasError()) {
      // The failing event holds diagnostics alone, with no identity, name or object. The flag
      // tells ListResource not to add a closing event after it.
      failed_ = true;
      Deliver(std::move(event));
      return End();
    }
    // The result was taken by value, so its parts can be moved out without touching anything the
    // listing still holds.
    event.identity = DynamicValue::Owning(result.identity.TakeMsgpack());
    event.display_name = std::move(result.display_name);
    // An object filled in although the host did not ask for it is neither checked nor sent.
    if (include_) event.resource_object = DynamicValue::Owning(result.resource.TakeMsgpack());
    ++count_;
    // The result that reaches the limit is still delivered. With a limit of 2, the first Send
    // makes the count 1 and returns true; the second makes it 2, delivers, and returns false.
    // Deliver stands first in the condition so that the limit cannot keep a result back.
    if (!Deliver(std::move(event)) || count_ >= limit_) return End();
    return true;
  }

  // Whether a result ended the listing with an error (nothing more goes out).
  bool failed() const { return failed_; }

 private:
  bool Deliver(rpc::ListResource::Event&& event) {
    // Recorded before the event is moved into the sender. This list is what ListResource returns
    // to its caller in the end.
    sent_.Append(event.diagnostics);
    return send_(std::move(event));
  }
  // Adds at most one error: a missing identity is reported first, and the object is looked at only
  // when the identity is in order and the host asked for objects.
  void Check(const ListResult& result, Diagnostics& diags) const {
    if (result.identity.IsNull() || !result.identity.IsWhollyKnown()) {
      diags.AddError("Missing Resource Identity In List Result",
                     "The list resource returned an object without a wholly known identity. This is a bug in the "
                     "provider.");
    } else if (include_ && (result.resource.IsNull() || !result.resource.IsWhollyKnown())) {
      diags.AddError("Missing Resource Object In List Result",
                     "The list resource returned an object without its wholly known resource object, which the "
                     "host asked for. This is a bug in the provider.");
    }
  }
  // Returns false so that Send can mark the end and answer the listing in one statement.
  bool End() {
    ended_ = true;
    return false;
  }

  const ListResourceType& type_;
  const bool include_;
  // At least 1, because ListResource makes a stream only for a positive limit.
  const std::int64_t limit_;
  const CallContext& ctx_;
  const rpc::ListResource::Send& send_;
  Diagnostics& sent_;
  std::int64_t count_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// What can be known of a result that cannot be opened yet: the configured
// values, and unknown for every computed attribute the configuration leaves null.
Value UnopenedResult(const Schema& schema, const Value& config) {
  // When the configuration as a whole is unknown, its attributes cannot be told apart, so the
  // whole result is unknown too.
  if (!config.IsKnown()) return Value::Unknown(schema.type());
  Value out = config;
  for (const Attribute& a : schema.attributes) {
    // An attribute that is both optional and computed keeps a configured value; only where the
    // configuration says null will the open decide it. A configured value that is itself unknown
    // is not null and stays as it is.
    if (a.computed && config.GetAttr(a.name).IsNull()) out = out.WithAttr(a.name, Value::Unknown(a.type()));
  }
  return out;
}

// What this framework offers beyond the base protocol. Every call works
// without GetProviderSchema having been called on this process (the schemas
// are made with the catalog), so the host may use its cached copy; a destroy
// is planned like any other change (the planned state is null).
rpc::ServerCapabilities Capabilities() {
  rpc::ServerCapabilities caps;
  caps.get_provider_schema_optional = true;
  // Because of this the host also asks for a plan when an object is to be destroyed, so
  // PlanResourceChange has to accept a null proposed state.
  caps.plan_destroy = true;
  return caps;
}

}  // namespace

// The text is fixed and names only the call: what was thrown is not quoted. Run and ListResource
// both use it.
Diagnostic UnexpectedError(const char* rpc_name) {
  return Diagnostic{
      Diagnostic::Severity::kError, "Unexpected Provider Error",
      std::string("The provider failed unexpectedly while handling ") + rpc_name + ". This is a bug in the provider.",
      std::nullopt};
}

// The catalog catches the failures of its own building, so a provider that cannot describe itself
// still yields a server, which can then tell the host what went wrong.
ProviderServer::ProviderServer(const ProviderFactory& factory) : catalog_(factory) {}

template <class Response, class Body>
Response ProviderServer::Run(const char* rpc_name, Body&& body) {
  // The body fills the response in place, so whatever it set before throwing or returning early
  // still goes to the host beside the diagnostics. Bodies report a failure by adding a diagnostic
  // and returning, not by a return value.
  Response resp;
  try {
    body(resp);
  } catch (...) {
    // The process must never die under the host, and a failure must never become a status.
    resp.diagnostics.Add(UnexpectedError(rpc_name));
  }
  // Whatever an operation quoted (a service's answer, an address), the
  // provider's secrets do not leave the plugin.
  if (!resp.diagnostics.empty()) {
    // The mask is fetched after the body has ended, for two reasons: a ConfigureProvider that has
    // just succeeded is masked by its own new mask, and its lock on data_mu_ has been released by
    // the time CurrentMask takes it.
    if (const std::shared_ptr<const TextMask> mask = CurrentMask()) resp.diagnostics.MaskWith(*mask);
  }
  return resp;
}

void ProviderServer::StopOperations() {
  // Running operations hold the old flag and see it turn true; calls that begin later get the new
  // one and start unstopped. Setting the old flag back to false instead would let an operation
  // that had not looked in between miss the stop.
  std::lock_guard<std::mutex> lock(stop_mu_);
  stop_->store(true);
  stop_ = std::make_shared<std::atomic<bool>>(false);
}

CallContext ProviderServer::ContextFor(const rpc::CallInfo& call) {
  std::shared_ptr<const std::atomic<bool>> stop;
  {
    // Held only while the pointer is copied. The copy keeps the flag alive after StopOperations
    // has put another in its place, so a running call can go on reading it.
    std::lock_guard<std::mutex> lock(stop_mu_);
    stop = stop_;
  }
  return CallContext({std::move(stop)}, call.cancelled_by_host, call.request_id);
}

ProviderServer::ProviderData ProviderServer::CurrentData() {
  // Returns a copy, so an instance can be configured from it without holding the lock while
  // ConfigureProvider puts newer data in place.
  std::lock_guard<std::mutex> lock(data_mu_);
  return data_;
}

std::shared_ptr<const TextMask> ProviderServer::CurrentMask() {
  // Null until a configuration has succeeded, and also after one that gave no mask; Run then
  // leaves the texts as they are.
  std::lock_guard<std::mutex> lock(data_mu_);
  return data_.mask;
}

template <class Entry>
std::unique_ptr<typename KindOf<Entry>::Instance> ProviderServer::NewInstance(const Entry& type, const CallContext& ctx,
                                                                              Diagnostics& diags) {
  // Called without testing the factory itself, because the catalog enters only types whose factory
  // has already returned an instance. Each call gets its own object. A null return comes with an
  // error in `diags`, so callers can simply return.
  auto instance = type.factory();
  if (!instance) {
    diags.AddError("Invalid Provider Implementation",
                   WithArticle(KindOf<Entry>::kName) + " factory of the provider returned no object.");
    return nullptr;
  }
  if (auto* configurable = dynamic_cast<typename KindOf<Entry>::Configurable*>(instance.get())) {
    // Before the first good ConfigureProvider this data is empty, and the type's Configure has to
    // cope with that.
    const ProviderData data = CurrentData();
    ConfigureResponse resp;
    // A list resource lists the objects of its managed type: it is configured like one.
    if constexpr (std::is_same_v<Entry, ResourceType> || std::is_same_v<Entry, ListResourceType>) {
      configurable->Configure(ctx, ConfigureRequest{data.resource_data}, resp);
    } else if constexpr (std::is_same_v<Entry, DataSourceType>) {
      configurable->Configure(ctx, ConfigureRequest{data.data_source_data}, resp);
    } else {
      configurable->Configure(ctx, ConfigureRequest{data.ephemeral_resource_data}, resp);
    }
    // Appended before the test so that warnings reach the host as well. The test reads only this
    // Configure's diagnostics, so an error already in `diags` is not taken for a failure to
    // configure.
    diags.Append(resp.diagnostics);
    if (resp.diagnostics.HasError()) return nullptr;
  }
  return instance;
}

template <class Entry, class Response, class Request>
Response ProviderServer::ValidateTypeConfig(const char* rpc_name, const Request& req) {
  // Serves resources, data sources and ephemeral resources alike. It works from the schema alone:
  // no instance is made, so the type's Configure is not run and no provider data is needed.
  return Run<Response>(rpc_name, [&](Response& resp) {
    const Entry* type = catalog_.Find<Entry>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    Value config;
    // Gives texts such as "The data source configuration sent by the host could not be read". Held
    // in a variable because Read takes a plain character pointer.
    const std::string what = std::string(KindOf<Entry>::kName) + " configuration";
    if (!Read(req.config, *type->schema, what.c_str(), config, resp.diagnostics)) return;
    resp.diagnostics.Append(ValidateConfig(*type->schema, config));
  });
}

rpc::GetMetadata::Response ProviderServer::GetMetadata(const rpc::GetMetadata::Request&, const rpc::CallInfo&) {
  return Run<rpc::GetMetadata::Response>("GetMetadata", [&](rpc::GetMetadata::Response& resp) {
    resp.server_capabilities = Capabilities();
    // The catalog was built before any call could be answered, so its troubles wait there until a
    // call such as this one passes them on.
    resp.diagnostics.Append(catalog_.diagnostics());
    for (const auto& [name, type] : catalog_.resources()) resp.resources.push_back(name);
    for (const auto& [name, type] : catalog_.data_sources()) resp.data_sources.push_back(name);
    for (const auto& [name, type] : catalog_.ephemeral_resources()) resp.ephemeral_resources.push_back(name);
    for (const auto& [name, type] : catalog_.list_resources()) resp.list_resources.push_back(name);
  });
}

rpc::GetProviderSchema::Response ProviderServer::GetProviderSchema(const rpc::GetProviderSchema::Request&,
                                                                   const rpc::CallInfo&) {
  return Run<rpc::GetProviderSchema::Response>("GetProviderSchema", [&](rpc::GetProviderSchema::Response& resp) {
    resp.server_capabilities = Capabilities();
    resp.diagnostics.Append(catalog_.diagnostics());
    // The schemas are handed out as shared pointers to the catalog's own immutable ones.
    resp.provider = catalog_.provider_schema();
    for (const auto& [name, type] : catalog_.resources()) resp.resource_schemas.emplace(name, type.schema);
    for (const auto& [name, type] : catalog_.data_sources()) resp.data_source_schemas.emplace(name, type.schema);
    for (const auto& [name, type] : catalog_.ephemeral_resources()) {
      resp.ephemeral_resource_schemas.emplace(name, type.schema);
    }
    for (const auto& [name, type] : catalog_.list_resources()) resp.list_resource_schemas.emplace(name, type.schema);
  });
}

rpc::ValidateProviderConfig::Response ProviderServer::ValidateProviderConfig(
    const rpc::ValidateProviderConfig::Request& req, const rpc::CallInfo&) {
  return Run<rpc::ValidateProviderConfig::Response>(
      "ValidateProviderConfig", [&](rpc::ValidateProviderConfig::Response& resp) {
        // Can be dereferenced even when the factory gave no provider: the catalog starts with an
        // empty schema and only ever replaces it with another one.
        const Schema& schema = *catalog_.provider_schema();
        Value config;
        if (!Read(req.config, schema, "provider configuration", config, resp.diagnostics)) return;
        resp.diagnostics.Append(ValidateConfig(schema, config));
      });
}

rpc::ValidateResourceConfig::Response ProviderServer::ValidateResourceConfig(
    const rpc::ValidateResourceConfig::Request& req, const rpc::CallInfo&) {
  return ValidateTypeConfig<ResourceType, rpc::ValidateResourceConfig::Response>("ValidateResourceConfig", req);
}

rpc::ValidateDataResourceConfig::Response ProviderServer::ValidateDataResourceConfig(
    const rpc::ValidateDataResourceConfig::Request& req, const rpc::CallInfo&) {
  return ValidateTypeConfig<DataSourceType, rpc::ValidateDataResourceConfig::Response>("ValidateDataResourceConfig",
                                                                                       req);
}

rpc::UpgradeResourceState::Response ProviderServer::UpgradeResourceState(const rpc::UpgradeResourceState::Request& req,
                                                                         const rpc::CallInfo&) {
  return Run<rpc::UpgradeResourceState::Response>(
      "UpgradeResourceState", [&](rpc::UpgradeResourceState::Response& resp) {
        const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        // Replaces the whole response. Nothing is lost by that, since a successful Find has added
        // no diagnostics.
        resp = UpgradeState(req.type_name, *type->schema, req);
      });
}

rpc::GetResourceIdentitySchemas::Response ProviderServer::GetResourceIdentitySchemas(
    const rpc::GetResourceIdentitySchemas::Request&, const rpc::CallInfo&) {
  return Run<rpc::GetResourceIdentitySchemas::Response>("GetResourceIdentitySchemas",
                                                        [&](rpc::GetResourceIdentitySchemas::Response& resp) {
                                                          for (const auto& [name, type] : catalog_.resources()) {
                                                            // A type without identities is left out of the
                                                            // answer, which is no error.
                                                            if (type.identity_schema)
                                                              resp.identity_schemas.emplace(name, type.identity_schema);
                                                          }
                                                        });
}

rpc::UpgradeResourceIdentity::Response ProviderServer::UpgradeResourceIdentity(
    const rpc::UpgradeResourceIdentity::Request& req, const rpc::CallInfo&) {
  return Run<rpc::UpgradeResourceIdentity::Response>(
      "UpgradeResourceIdentity", [&](rpc::UpgradeResourceIdentity::Response& resp) {
        const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        if (!type->identity_schema) {
          resp.diagnostics.AddError(
              "Resource Identity Not Supported",
              "The objects of \"" + req.type_name + "\" have no identity, so a stored identity cannot be upgraded.");
          return;
        }
        const Schema& schema = *type->identity_schema;
        // Older and newer versions are both refused. With an identity schema of version 1, a
        // stored 0 and a stored 2 each end here, and only the 2 is said to come from a newer
        // provider.
        if (req.version != schema.version) {
          // Only the current version is known: every identity so far was stored in it.
          resp.diagnostics.AddError(
              "Unable to Upgrade Resource Identity",
              "The stored identity of this " + req.type_name + " has version " + std::to_string(req.version) +
                  ", which this provider cannot read (its identity version is " + std::to_string(schema.version) +
                  (req.version > schema.version ? "; the identity was written by a newer provider)." : ")."));
          return;
        }
        // Nothing stored: nothing to upgrade, and no identity is made up.
        if (req.raw_identity.json.empty()) return;
        // Decoding against the current type is sound only because the version was found equal
        // above.
        auto [identity, error] = DecodeJsonState(req.raw_identity.json, schema.type());
        if (!error.empty()) {
          resp.diagnostics.AddError("Unable to Read Previously Saved Identity",
                                    "The saved identity of this " + req.type_name + " could not be read: " + error);
          return;
        }
        resp.upgraded_identity = std::move(identity);
      });
}

rpc::ConfigureProvider::Response ProviderServer::ConfigureProvider(const rpc::ConfigureProvider::Request& req,
                                                                   const rpc::CallInfo& call) {
  return Run<rpc::ConfigureProvider::Response>("ConfigureProvider", [&](rpc::ConfigureProvider::Response& resp) {
    // The host may come here without having asked for the schema, so the reasons for the missing
    // provider are given again.
    if (catalog_.provider() == nullptr) {
      resp.diagnostics.Append(catalog_.diagnostics());
      return;
    }
    const auto& schema = catalog_.provider_schema();
    Value config;
    if (!Read(req.config, *schema, "provider configuration", config, resp.diagnostics)) return;
    // Checked before the provider is called, so its Configure does not run on a configuration that
    // lacks a required value.
    resp.diagnostics.Append(RequiredSet(*schema, config));
    if (resp.diagnostics.HasError()) return;
    const CallContext ctx = ContextFor(call);
    ProviderConfigureRequest configure_req{req.terraform_version, TfObject(schema, std::move(config))};
    ProviderConfigureResponse configure_resp;
    // Keeps two Configure calls from running on the one provider object at once, and is held until
    // the data is stored, so the last configuration to run is the one that stays. data_mu_ is
    // taken only afterwards and briefly: while Configure is busy, other operations go on with the
    // earlier data.
    std::lock_guard<std::mutex> configure_lock(configure_mu_);
    catalog_.provider()->Configure(ctx, configure_req, configure_resp);
    // The configuration's own failures can quote what it was given.
    if (configure_resp.diagnostic_mask) configure_resp.diagnostics.MaskWith(configure_resp.diagnostic_mask);
    resp.diagnostics.Append(configure_resp.diagnostics);
    // A failed configuration leaves the object types with the last good one.
    if (configure_resp.diagnostics.HasError()) return;
    // The mask may be moved away only here, after it has been applied to this call's own
    // diagnostics.
    auto mask = configure_resp.diagnostic_mask
                    ? std::make_shared<const TextMask>(std::move(configure_resp.diagnostic_mask))
                    : nullptr;
    std::lock_guard<std::mutex> lock(data_mu_);
    // All parts change together under one lock, so no call sees the resource data of one
    // configuration with the mask of another. A success without a mask also removes the earlier
    // mask.
    data_ = ProviderData{std::move(configure_resp.resource_data), std::move(configure_resp.data_source_data),
                         std::move(configure_resp.ephemeral_resource_data), std::move(mask)};
  });
}

rpc::ReadResource::Response ProviderServer::ReadResource(const rpc::ReadResource::Request& req,
                                                         const rpc::CallInfo& call) {
  return Run<rpc::ReadResource::Response>("ReadResource", [&](rpc::ReadResource::Response& resp) {
    // Set before anything can fail, so that every way out of the body returns the private data the
    // host sent.
    resp.private_state = req.private_state;
    const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    Value current;
    TfObject identity;
    if (!Read(req.current_state, *type->schema, "current state", current, resp.diagnostics) ||
        !ReadIdentity(req.current_identity, *type, identity, resp.diagnostics)) {
      return;
    }
    if (current.IsNull()) {
      // Nothing to refresh: the object is already gone.
      resp.new_state = DynamicValue::Of(current);
      return;
    }
    const CallContext ctx = ContextFor(call);
    auto instance = NewInstance(*type, ctx, resp.diagnostics);
    if (!instance) return;
    ReadRequest read_req{TfObject(type->schema, current), identity};
    // Starts with what the host holds, so a Read that writes nothing leaves the object as it was.
    ReadResponse read_resp{TfObject(type->schema, current), {}, identity};
    instance->Read(ctx, read_req, read_resp);
    // No return on an error here. The state goes back in any case, and since it started as the
    // current one, a read that failed before writing does not cost the host its object.
    resp.diagnostics.Append(read_resp.diagnostics);
    // Has to come before the state is encoded below, because it may still replace values in it.
    KeepPriorForms(current, read_resp.state);
    // A null state means the object is gone. Asking IdentityAfter then would report a missing
    // identity for something that no longer exists.
    if (!read_resp.state.IsNull())
      resp.new_identity = IdentityAfter(*type, read_resp.identity, "read", resp.diagnostics);
    resp.new_state = DynamicValue::Owning(read_resp.state.TakeMsgpack());
  });
}

rpc::PlanResourceChange::Response ProviderServer::PlanResourceChange(const rpc::PlanResourceChange::Request& req,
                                                                     const rpc::CallInfo& call) {
  return Run<rpc::PlanResourceChange::Response>("PlanResourceChange", [&](rpc::PlanResourceChange::Response& resp) {
    resp.planned_private = req.prior_private;
    const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    const Schema& schema = *type->schema;
    Value prior, proposed, config;
    // The order counts: the proposed state is decoded first so that the configuration, which often
    // holds the same long texts, can share its storage.
    if (!Read(req.prior_state, schema, "prior state", prior, resp.diagnostics) ||
        !Read(req.proposed_new_state, schema, "proposed new state", proposed, resp.diagnostics) ||
        !Read(req.config, schema, "configuration", config, resp.diagnostics, &proposed)) {
      return;
    }
    // A null proposed state is a destroy, for which there is no configuration to check.
    if (!proposed.IsNull()) {
      // Nothing is planned on a required value that is missing.
      resp.diagnostics.Append(RequiredSet(schema, config));
      if (resp.diagnostics.HasError()) {
        resp.planned_state = std::move(proposed);
        return;
      }
    }
    PlanResult plan = PlanChange(schema, prior, proposed, config);
    // Only a type that refines plans needs an instance here; for the others the plan comes from
    // the schema alone and their Configure is not run.
    if (type->modifies_plan && !plan.planned.IsNull() && !plan.diagnostics.HasError()) {
      const CallContext ctx = ContextFor(call);
      // A failure lands in the plan's diagnostics and is handled with them below. The cast of a
      // null instance gives null, so the refinement is then skipped without a separate test.
      auto instance = NewInstance(*type, ctx, plan.diagnostics);
      if (auto* modifier = dynamic_cast<ResourceWithModifyPlan*>(instance.get())) {
        ModifyPlanWith(*modifier, ctx, type->schema, prior, config, plan);
      }
    }
    resp.diagnostics.Append(plan.diagnostics);
    // A refused plan answers with the proposed state in place of the half-made one, and with no
    // paths that require replacement.
    if (plan.diagnostics.HasError()) {
      resp.planned_state = std::move(proposed);
      return;
    }
    resp.planned_state = std::move(plan.planned);
    resp.requires_replace = std::move(plan.requires_replace);
    // True only for an object that exists and will go on existing. The planned state is read from
    // the response because it was moved out of `plan` just above.
    if (type->identity_schema && !prior.IsNull() && !resp.planned_state->IsNull()) {
      // An object keeps its identity for life. A new one has none until it is
      // created: the host cannot show a plan with an unknown identity.
      TfObject identity;
      if (!ReadIdentity(req.prior_identity, *type, identity, resp.diagnostics)) return;
      if (!identity.IsNull()) resp.planned_identity = identity.raw();
    }
  });
}

rpc::ApplyResourceChange::Response ProviderServer::ApplyResourceChange(const rpc::ApplyResourceChange::Request& req,
                                                                       const rpc::CallInfo& call) {
  return Run<rpc::ApplyResourceChange::Response>("ApplyResourceChange", [&](rpc::ApplyResourceChange::Response& resp) {
    // As in the other operations, set first so that a failed apply still returns the private data.
    resp.private_state = req.planned_private;
    const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    const auto& schema = type->schema;
    Value prior, planned, config;
    TfObject identity;
    if (!Read(req.prior_state, *schema, "prior state", prior, resp.diagnostics) ||
        !Read(req.planned_state, *schema, "planned state", planned, resp.diagnostics) ||
        !Read(req.config, *schema, "configuration", config, resp.diagnostics, &planned) ||
        !ReadIdentity(req.planned_identity, *type, identity, resp.diagnostics)) {
      return;
    }
    // A planned identity is unknown only for a new object, which learns it from its create.
    if (!identity.IsWhollyKnown()) identity = TfObject(type->identity_schema, Value::Null(identity.raw().type()));
    const CallContext ctx = ContextFor(call);
    // Until the operation has answered, the host keeps what it had.
    if (!prior.IsNull() && !identity.IsNull()) resp.new_identity = identity.raw();
    // Keeps two outcomes apart: an empty optional means the operation has no state to offer and
    // the prior one stays, while a null object inside it means that the object is gone.
    std::optional<TfObject> answered;
    try {
      answered = ApplyChange(*type, ctx, prior, planned, config, identity, resp);
    } catch (...) {
      // Run catches outside this body and sends the response as it stands, so the prior state must
      // be in it before the exception goes on; otherwise the answer would carry no state. For a
      // create the prior is null, and nothing is recorded.
      resp.new_state = DynamicValue::Of(prior);
      throw;  // Run reports it
    }
    // The answer goes in the form the resource wrote it in, encoded once.
    resp.new_state = answered ? DynamicValue::Owning(answered->TakeMsgpack()) : DynamicValue::Of(prior);
  });
}

std::optional<TfObject> ProviderServer::ApplyChange(const ResourceType& type, const CallContext& ctx,
                                                    const Value& prior, const Value& planned, const Value& config,
                                                    const TfObject& identity,
                                                    rpc::ApplyResourceChange::Response& resp) {
  // The nulls choose the operation: a null planned state deletes, otherwise a null prior state
  // creates, and anything else updates. The state to store is returned, while diagnostics and the
  // identity are written straight into the response.
  const auto& schema = type.schema;
  // A value unknown while planning may have turned out null: nothing is sent.
  if (!planned.IsNull()) {
    resp.diagnostics.Append(RequiredSet(*schema, config));
    if (resp.diagnostics.HasError()) return std::nullopt;
  }
  // Made after the check of required values, so a refused configuration does not even reach the
  // type's Configure.
  auto instance = NewInstance(type, ctx, resp.diagnostics);
  if (!instance) return std::nullopt;

  if (planned.IsNull()) {
    DeleteResponse del;
    instance->Delete(ctx, DeleteRequest{TfObject(schema, prior)}, del);
    resp.diagnostics.Append(del.diagnostics);
    // A failed delete keeps the prior state, and with it the identity that ApplyResourceChange has
    // already put in the response, so the host goes on tracking the object.
    if (del.diagnostics.HasError()) return std::nullopt;
    // The identity was set before the operation ran; it must go now that the object is gone.
    resp.new_identity.reset();
    return TfObject(schema, Value::Null(schema->type()));
  }
  if (prior.IsNull()) {
    // Starts from nulls, not from the plan, so a create that returns early without an error cannot
    // pass the plan off as a created object.
    CreateResponse create{TfObject(schema, Value::Null(schema->type())),
                          {},
                          TfObject(type.identity_schema, Value::Null(identity.raw().type()))};
    instance->Create(ctx, CreateRequest{TfObject(schema, planned), TfObject(schema, config)}, create);
    resp.diagnostics.Append(create.diagnostics);
    // A null state beside an error is an ordinary failed create. Without an error it would leave
    // the host with nothing to record, so an error is added.
    if (!create.diagnostics.HasError() && create.state.IsNull()) {
      resp.diagnostics.AddError(
          "Missing Resource State After Create",
          "The Terraform Provider unexpectedly returned no resource state after having no errors in "
          "the resource creation. This is always an issue in the Terraform Provider and should be "
          "reported to the provider developers.");
    }
    // A create may fail after making the object and still leave a state. That state is returned
    // with the errors, so the host can record the object, along with its identity if it is usable.
    if (!create.state.IsNull()) resp.new_identity = IdentityAfter(type, create.identity, "create", resp.diagnostics);
    // The explicit move is needed: a member of a local is not moved on return by itself, and the
    // state would be copied.
    return std::move(create.state);
  }
  UpdateResponse update{
      TfObject(schema, type.update_start == UpdateStart::kPriorState ? prior : planned), {}, identity};
  // The instance sees the plan, the prior state and the configuration side by side, so it can
  // compare them and send only what changed.
  instance->Update(
      ctx, UpdateRequest{TfObject(schema, planned), TfObject(schema, prior), TfObject(schema, config), identity},
      update);
  resp.diagnostics.Append(update.diagnostics);
  // An update has no way to say that the object is gone: a null state without an error is
  // reported, and in both cases the prior state stays.
  if (!update.diagnostics.HasError() && update.state.IsNull()) {
    resp.diagnostics.AddError(
        "Missing Resource State After Update",
        "The Terraform Provider unexpectedly returned no resource state after having no errors in the "
        "resource update. This is always an issue in the Terraform Provider and should be reported "
        "to the provider developers.");
  }
  if (update.state.IsNull()) return std::nullopt;  // keep the prior state
  // The last argument asks for an identity only when the host already held one. An object stored
  // without one may be updated without giving it, and that adds no error.
  resp.new_identity = IdentityAfter(type, update.identity, "update", resp.diagnostics, !identity.IsNull());
  return std::move(update.state);
}

rpc::ImportResourceState::Response ProviderServer::ImportResourceState(const rpc::ImportResourceState::Request& req,
                                                                       const rpc::CallInfo& call) {
  return Run<rpc::ImportResourceState::Response>("ImportResourceState", [&](rpc::ImportResourceState::Response& resp) {
    const ResourceType* type = catalog_.Find<ResourceType>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    TfObject identity;
    if (!ReadIdentity(req.identity, *type, identity, resp.diagnostics)) return;
    // Must stand before the next test, which looks into the decoded identity and so needs a type
    // that has an identity schema.
    if (req.identity && !type->identity_schema) {
      resp.diagnostics.AddError("Resource Identity Not Supported",
                                "The objects of \"" + req.type_name + "\" have no identity; import them by id.");
      return;
    }
    // Applies only to an identity that was sent. An import by id sends none, passes with a null
    // identity, and is answered from req.id.
    if (req.identity && (identity.IsNull() || !identity.IsWhollyKnown())) {
      resp.diagnostics.AddError("Invalid Import Identity",
                                "The identity to import must be known when the import runs.");
      return;
    }
    const CallContext ctx = ContextFor(call);
    auto instance = NewInstance(*type, ctx, resp.diagnostics);
    if (!instance) return;
    // Support for import is not recorded in the catalog, so it is found out on the instance. A
    // type that cannot be configured therefore fails with that error first.
    auto* importer = dynamic_cast<ResourceWithImportState*>(instance.get());
    if (importer == nullptr) {
      resp.diagnostics.AddError("Resource Import Not Implemented",
                                "This resource does not support import. Please contact the provider developer for "
                                "additional information.");
      return;
    }
    // The state starts null so that an import that sets nothing is noticed below. The identity
    // starts as the one sent, so an import by identity need not set it again.
    ImportStateResponse imported{TfObject(type->schema, Value::Null(type->schema->type())), {}, identity};
    importer->ImportState(ctx, ImportStateRequest{req.id, identity}, imported);
    resp.diagnostics.Append(imported.diagnostics);
    // A failed import has no earlier state to protect, so whatever it had filled in is dropped.
    if (imported.diagnostics.HasError()) return;
    if (imported.state.IsNull()) {
      resp.diagnostics.AddError("Missing Resource Import State",
                                "The resource's import returned no state and no error, so there is nothing to import.");
      return;
    }
    std::optional<Value> imported_identity = IdentityAfter(*type, imported.identity, "import", resp.diagnostics);
    // Catches the errors that IdentityAfter has just added: an object whose identity is missing or
    // partly unknown is not imported.
    if (resp.diagnostics.HasError()) return;
    // One import gives exactly one object, under the type name that was asked for.
    resp.imported_resources.push_back(
        {req.type_name, DynamicValue::Owning(imported.state.TakeMsgpack()), std::move(imported_identity)});
  });
}

rpc::MoveResourceState::Response ProviderServer::MoveResourceState(const rpc::MoveResourceState::Request& req,
                                                                   const rpc::CallInfo&) {
  return Run<rpc::MoveResourceState::Response>("MoveResourceState", [&](rpc::MoveResourceState::Response& resp) {
    // Refuses without looking up either type; the names are only quoted in the text.
    resp.diagnostics.AddError(
        "Move Resource State Not Supported",
        "The provider cannot move state from \"" + req.source_type_name + "\" to \"" + req.target_type_name + "\".");
  });
}

rpc::ReadDataSource::Response ProviderServer::ReadDataSource(const rpc::ReadDataSource::Request& req,
                                                             const rpc::CallInfo& call) {
  return Run<rpc::ReadDataSource::Response>("ReadDataSource", [&](rpc::ReadDataSource::Response& resp) {
    const DataSourceType* type = catalog_.Find<DataSourceType>(req.type_name, resp.diagnostics);
    if (type == nullptr) return;
    Value config;
    if (!Read(req.config, *type->schema, "data source configuration", config, resp.diagnostics)) return;
    resp.diagnostics.Append(RequiredSet(*type->schema, config));
    if (resp.diagnostics.HasError()) return;
    const CallContext ctx = ContextFor(call);
    auto instance = NewInstance(*type, ctx, resp.diagnostics);
    if (!instance) return;
    // Starts as the configuration, so the read has to fill in only the values it finds out.
    DataSourceReadResponse read{TfObject(type->schema, config), {}};
    instance->Read(ctx, DataSourceReadRequest{TfObject(type->schema, config)}, read);
    resp.diagnostics.Append(read.diagnostics);
    // Unlike the read of a managed resource, a failed one here sends no state.
    if (read.diagnostics.HasError()) return;
    if (read.state.IsNull()) {
      resp.diagnostics.AddError("Missing Data Source State",
                                "The data source returned no state after having no errors in the read.");
      return;
    }
    // A computed attribute that the read left unknown is refused here, so an answer with a state
    // holds no unknown values.
    if (!read.state.IsWhollyKnown()) {
      resp.diagnostics.AddError(
          "Unknown Data Source State",
          "The data source left values unknown after having no errors in the read; every value must be known.");
      return;
    }
    resp.state = DynamicValue::Owning(read.state.TakeMsgpack());
  });
}

rpc::GetFunctions::Response ProviderServer::GetFunctions(const rpc::GetFunctions::Request&, const rpc::CallInfo&) {
  // The provider offers no functions.
  return Run<rpc::GetFunctions::Response>("GetFunctions", [](rpc::GetFunctions::Response&) {});
}

rpc::StopProvider::Response ProviderServer::StopProvider(const rpc::StopProvider::Request&, const rpc::CallInfo&) {
  // Only raises the flag and returns; it does not wait for the running operations, which end when
  // they next look at their context.
  StopOperations();
  return {};
}

rpc::ValidateEphemeralResourceConfig::Response ProviderServer::ValidateEphemeralResourceConfig(
    const rpc::ValidateEphemeralResourceConfig::Request& req, const rpc::CallInfo&) {
  return ValidateTypeConfig<EphemeralResourceType, rpc::ValidateEphemeralResourceConfig::Response>(
      "ValidateEphemeralResourceConfig", req);
}

rpc::OpenEphemeralResource::Response ProviderServer::OpenEphemeralResource(
    const rpc::OpenEphemeralResource::Request& req, const rpc::CallInfo& call) {
  return Run<rpc::OpenEphemeralResource::Response>(
      "OpenEphemeralResource", [&](rpc::OpenEphemeralResource::Response& resp) {
        const EphemeralResourceType* type = catalog_.Find<EphemeralResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        const auto& schema = type->schema;
        Value config;
        if (!Read(req.config, *schema, "ephemeral resource configuration", config, resp.diagnostics)) return;
        // Comes before the test for unknown values, so a required value that is already null is
        // refused even while others are still undecided.
        resp.diagnostics.Append(RequiredSet(*schema, config));
        if (resp.diagnostics.HasError()) return;
        // Returns before any instance is made. The answer then has no renew time and no private
        // data, as nothing was opened.
        if (!config.IsWhollyKnown()) {
          // Nothing can be opened on values that are decided later in the apply.
          resp.result = UnopenedResult(*schema, config);
          return;
        }
        const CallContext ctx = ContextFor(call);
        auto instance = NewInstance(*type, ctx, resp.diagnostics);
        if (!instance) return;
        OpenResponse open{TfObject(schema, config), std::nullopt, std::nullopt, {}};
        instance->Open(ctx, OpenRequest{TfObject(schema, config)}, open);
        resp.diagnostics.Append(open.diagnostics);
        // A failed open hands nothing on, not even a partial result.
        if (open.diagnostics.HasError()) return;
        if (open.result.IsNull()) {
          resp.diagnostics.AddError("Missing Ephemeral Resource Result",
                                    "The ephemeral resource returned no result after having no errors in the open.");
          return;
        }
        // The result started as a wholly known configuration, so an unknown value found here was
        // put there by the type.
        if (!open.result.raw().IsWhollyKnown()) {
          resp.diagnostics.AddError("Unknown Ephemeral Resource Result",
                                    "The ephemeral resource left values unknown after having no errors in the open; "
                                    "every value must be known.");
          return;
        }
        resp.result = open.result.raw();
        // The renew time and the private data are what ties this call to later ones: the object
        // that opened the value ends with this call.
        resp.renew_at = open.renew_at;
        resp.private_data = std::move(open.private_data);
      });
}

rpc::RenewEphemeralResource::Response ProviderServer::RenewEphemeralResource(
    const rpc::RenewEphemeralResource::Request& req, const rpc::CallInfo& call) {
  return Run<rpc::RenewEphemeralResource::Response>(
      "RenewEphemeralResource", [&](rpc::RenewEphemeralResource::Response& resp) {
        // What the type held stays with it unless its renewal says otherwise.
        resp.private_data = req.private_data;
        const EphemeralResourceType* type = catalog_.Find<EphemeralResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        const CallContext ctx = ContextFor(call);
        auto instance = NewInstance(*type, ctx, resp.diagnostics);
        if (!instance) return;
        auto* renewable = dynamic_cast<EphemeralResourceWithRenew*>(instance.get());
        // Nothing to extend; without a renew time the host asks no more.
        if (renewable == nullptr) return;
        // Starts without a time, so renewal ends unless the type sets a new one, and with the
        // private data sent, so a type that leaves it alone keeps it.
        RenewResponse renew{std::nullopt, req.private_data, {}};
        renewable->Renew(ctx, RenewRequest{req.private_data}, renew);
        resp.diagnostics.Append(renew.diagnostics);
        // After a failed renewal the response still has the private data set at the top, but no
        // further renew time.
        if (renew.diagnostics.HasError()) return;
        resp.renew_at = renew.renew_at;
        resp.private_data = std::move(renew.private_data);
      });
}

rpc::CloseEphemeralResource::Response ProviderServer::CloseEphemeralResource(
    const rpc::CloseEphemeralResource::Request& req, const rpc::CallInfo& call) {
  return Run<rpc::CloseEphemeralResource::Response>(
      "CloseEphemeralResource", [&](rpc::CloseEphemeralResource::Response& resp) {
        const EphemeralResourceType* type = catalog_.Find<EphemeralResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        const CallContext ctx = ContextFor(call);
        // This is not the object that opened the value. What the close needs must come from the
        // private data or the provider's data.
        auto instance = NewInstance(*type, ctx, resp.diagnostics);
        if (!instance) return;
        auto* closable = dynamic_cast<EphemeralResourceWithClose*>(instance.get());
        if (closable == nullptr) return;  // nothing was held open
        CloseResponse close;
        closable->Close(ctx, CloseRequest{req.private_data}, close);
        resp.diagnostics.Append(close.diagnostics);
      });
}

rpc::ValidateListResourceConfig::Response ProviderServer::ValidateListResourceConfig(
    const rpc::ValidateListResourceConfig::Request& req, const rpc::CallInfo&) {
  return Run<rpc::ValidateListResourceConfig::Response>(
      "ValidateListResourceConfig", [&](rpc::ValidateListResourceConfig::Response& resp) {
        // Spelled out instead of using ValidateTypeConfig because this request has two more
        // settings to check.
        const ListResourceType* type = catalog_.Find<ListResourceType>(req.type_name, resp.diagnostics);
        if (type == nullptr) return;
        Value config;
        if (!Read(req.config, *type->schema, "list resource configuration", config, resp.diagnostics)) return;
        // Errors here do not end the check: the two settings below are looked at as well, so one
        // call reports everything.
        resp.diagnostics.Append(ValidateConfig(*type->schema, config));
        // The host checks these itself and has never been seen to send them.
        if (req.include_resource_object) {
          auto [include, error] = Decode(*req.include_resource_object, Type::Bool());
          if (!error.empty()) {
            resp.diagnostics.AddError("Unable to Read Value",
                                      "The include_resource setting sent by the host could not be read: " + error);
          }
        }
        if (req.limit) {
          // A limit of 10 or 0 passes and -1 is refused. One that is still unknown passes too, as
          // there is no number to judge yet. Whether it fits a 64-bit integer is tested before it
          // is read as one.
          auto [value, error] = Decode(*req.limit, Type::Number());
          if (!error.empty()) {
            resp.diagnostics.AddError("Unable to Read Value",
                                      "The list limit sent by the host could not be read: " + error);
          } else if (value.IsKnown() && !(value.AsNumber().is_int64() && value.AsNumber().int64() >= 0)) {
            resp.diagnostics.AddError(
                "Invalid List Limit",
                "The limit of a list must be a whole number, zero or more; got " + value.AsNumber().String() + ".");
          }
        }
      });
}

Diagnostics ProviderServer::ListResource(const rpc::ListResource::Request& req, const rpc::CallInfo& call,
                                         const rpc::ListResource::Send& send) {
  // Collects the diagnostics of every event that goes out, from the stream and from the closing
  // event, and is returned to the caller. Declared before the stream, which refers to it.
  Diagnostics sent;
  // What belongs to the listing as a whole and not to one object; it goes out in a closing event
  // after the results.
  Diagnostics last;
  const CallContext ctx = ContextFor(call);
  // Lives outside the try block because the closing step asks it whether a result has already
  // ended the listing with an error. It stays empty when the listing never began.
  std::optional<ResultStream> stream;
  try {
    const ListResourceType* type = catalog_.Find<ListResourceType>(req.type_name, last);
    Value config;
    if (type != nullptr && Read(req.config, *type->schema, "list resource configuration", config, last)) {
      // The configuration is validated again because the listing may be asked for without an
      // earlier validation on this process. Any error keeps the type from being called.
      last.Append(ValidateConfig(*type->schema, config));
      if (req.limit < 0) {
        last.AddError("Invalid List Limit",
                      "The limit of a list must be zero or more; got " + std::to_string(req.limit) + ".");
      }
      // A limit of zero asks for nothing: the service is not asked either.
      if (!last.HasError() && req.limit > 0) {
        auto instance = NewInstance(*type, ctx, last);
        if (instance) {
          stream.emplace(*type, req, ctx, send, sent);
          ListResponse resp;
          instance->List(ctx, ListRequest{TfObject(type->schema, config), req.include_resource_object, req.limit},
                         *stream, resp);
          // Warnings are taken along too, and reach the host even when the results stopped at the
          // limit.
          last.Append(resp.diagnostics);
        }
      }
    }
  } catch (...) {
    // Never the process's end under the host, nor a silent stop: the host learns of it.
    last.Add(UnexpectedError("ListResource"));
  }
  // A listing with nothing to add sends no closing event. After a result that carried an error
  // nothing more goes out, whereas an unknown type or a bad limit, for which no stream was made,
  // is reported by this event alone.
  if (!last.empty() && !(stream && stream->failed())) {
    rpc::ListResource::Event event;
    event.diagnostics = std::move(last);
    // Copied to the returned list first, as the event is moved away in the next step.
    sent.Append(event.diagnostics);
    send(std::move(event));
  }
  return sent;
}

rpc::GenerateResourceConfig::Response ProviderServer::GenerateResourceConfig(
    const rpc::GenerateResourceConfig::Request& req, const rpc::CallInfo&) {
  // Not offered (the capability is off): the host writes configuration from
  // each list result's object itself, which is the object as it is.
  return Run<rpc::GenerateResourceConfig::Response>(
      "GenerateResourceConfig", [&](rpc::GenerateResourceConfig::Response& resp) {
        // The type name is quoted as it was sent; the catalog is not asked whether it exists.
        resp.diagnostics.AddError("Generate Resource Config Not Supported",
                                  "The provider does not generate configuration for \"" + req.type_name +
                                      "\"; the host writes it from the listed object.");
      });
}

}  // namespace tfplugin::internal
