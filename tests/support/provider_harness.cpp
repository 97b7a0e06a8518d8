/*
 * Drives a real provider process through the protocol calls a host makes and turns each answer
 * into an Outcome. Start fetches the schemas once and stores their types, which later calls use to
 * build complete objects and to decode answers. Send handles the deadline, status and diagnostics
 * of the single-answer calls; List reads a stream and does this itself. Plan and Apply also check
 * the answer against the host's consistency rules, and Create, Change and Destroy combine them as
 * a host would. In an Outcome, `failure` holds what went wrong in the call or the checks, while
 * `diags` holds what the provider reported.
 */
#include "tests/support/provider_harness.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

using tfplugin::Type;
using tfplugin::Value;

// Bounds every call, yet leaves room for the heaviest (a value of tens of
// megabytes) on a loaded two-core machine: CI saw a 32 MiB validate take
// longer than 15 s there while the acceptance tests ran beside it.
constexpr std::chrono::milliseconds kCallTimeout{60000};

// Writes a path the way it appears in a configuration. The steps attribute "rules", index 0,
// attribute "name" give rules[0].name, and a string key gives tags["env"]. The dot is left out
// before the first step only.
std::string PathText(const tfplugin6::AttributePath& path) {
  std::string out;
  for (const auto& step : path.steps()) {
    if (step.has_attribute_name()) {
      if (!out.empty()) out += ".";
      out += step.attribute_name();
    } else if (step.has_element_key_int()) {
      out += "[" + std::to_string(step.element_key_int()) + "]";
    } else {
      out += "[\"" + step.element_key_string() + "\"]";
    }
  }
  return out;
}

// Appends, so diagnostics already in the outcome stay.
void CollectDiags(const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& in, Outcome& out) {
  for (Diag& diag : DiagsOf(in)) out.diags.push_back(std::move(diag));
}

// Leaves `failure` alone when the call succeeded.
void CheckStatus(const grpc::Status& status, Outcome& out) {
  if (!status.ok()) out.failure = "rpc failed: " + status.error_message();
}

// One call with the harness's deadline; its status and diagnostics go to `out`.
template <class Req, class Resp>
void Send(tfplugin6::Provider::Stub& stub,
          grpc::Status (tfplugin6::Provider::Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req,
          Resp& resp, Outcome& out) {
  // The method to call is passed as a member pointer of the generated stub, so one template serves
  // every request and response pair whose response has diagnostics.
  auto ctx = CallContextWithDeadline(kCallTimeout);
  CheckStatus((stub.*rpc)(ctx.get(), req, &resp), out);
  // Collected whatever the status is. After a failed call the callers check `failure` before
  // decoding, as the response then has nothing useful in it.
  CollectDiags(resp.diagnostics(), out);
}

void DecodeIdentity(const tfplugin6::ResourceIdentityData& identity, const Type& type, Outcome& out) {
  // Runs after the main value was decoded, so an earlier failure, which is the more useful
  // message, is kept.
  if (!out.failure.empty()) return;
  auto [value, err] = FromDynamic(identity.identity_data(), type);
  if (!err.empty()) {
    out.failure = "cannot decode the identity: " + err;
    return;
  }
  out.identity = std::move(value);
}

// Without an identity the message is left untouched. Callers with an optional identity test it
// first as well, because obtaining the mutable field is enough to mark it present in the request.
void SetIdentity(const std::optional<Value>& identity, tfplugin6::ResourceIdentityData* out) {
  if (identity) *out->mutable_identity_data() = ToDynamic(*identity);
}

// Writes over `failure` when decoding fails, so callers run it only while that is still empty.
// Otherwise the text of a failed call would be replaced by a complaint about an empty value.
void Decode(const tfplugin6::DynamicValue& dv, const Type& type, Outcome& out) {
  auto [value, err] = FromDynamic(dv, type);
  if (!err.empty()) {
    out.failure = "cannot decode the answer: " + err;
    return;
  }
  out.value = std::move(value);
}

// Completes a partial set of attributes to the full object the protocol expects. For a type with
// id and name, passing only name = "a" gives id = null and name = "a".
Value ObjectOf(const Type& type, std::map<std::string, Value> attrs) {
  std::map<std::string, Value> full;
  for (const auto& [name, attrType] : type.attributes()) {
    auto it = attrs.find(name);
    if (it != attrs.end()) {
      full.emplace(name, std::move(it->second));
      // Used entries are removed, so whatever is left afterwards names no attribute of the schema:
      // a typing error in the test, reported as a test failure while the object is still built.
      attrs.erase(it);
    } else {
      full.emplace(name, Value::Null(attrType));
    }
  }
  for (const auto& extra : attrs) ADD_FAILURE() << "no attribute " << extra.first << " in the schema";
  return Value::Object(type, std::move(full));
}

// An unknown name marks the test as failed and gives an empty object type, so the caller can go on
// without a null check. That type is static because a reference to it is returned.
const Type& Lookup(const std::map<std::string, Type>& types, const std::string& name) {
  auto it = types.find(name);
  if (it == types.end()) {
    ADD_FAILURE() << "no schema for " << name;
    static const Type kNone = Type::Object({});
    return kNone;
  }
  return it->second;
}

// Looks only at diagnostics marked as errors, not at `failure`. Outcome::HasError is wider: it
// counts `failure` and every diagnostic that is not a warning.
bool AnyError(const Outcome& out) {
  for (const auto& d : out.diags) {
    if (d.error) return true;
  }
  return false;
}

}  // namespace

// Returns the reason a host would reject the plan, or empty text. Each attribute must equal the
// config unless one of the exceptions below applies. With config "a" and prior "A", a planned "A"
// passes as the kept prior value, while a planned "b" is refused.
std::string CheckPlannedAttributes(const std::map<std::string, AttributeFlags>& flags, const Value& prior,
                                   const Value& config, const Value& planned) {
  // A null plan is a destroy, which has no attributes to compare.
  if (planned.IsNull()) return {};
  for (const auto& [name, f] : flags) {
    const Value p = planned.GetAttr(name);
    const Value c = config.GetAttr(name);
    const Value before = prior.GetAttr(name);
    if (p == c) continue;
    if (p == before && !before.IsNull() && !c.IsNull()) continue;  // the provider kept an equivalent prior value
    // An attribute that is computed but not optional cannot be set in the config, so its value is
    // the provider's to choose.
    if (f.computed && !f.optional) continue;
    // One that is both optional and computed is the provider's choice only while the config leaves
    // it out. Once set, it has to be planned as written.
    if (c.IsNull() && f.computed) continue;
    return "Provider produced invalid plan: planned value " + p.DebugString() + " for " + name +
           " does not match config value " + c.DebugString() +
           (before.IsNull() ? std::string() : " nor prior value " + before.DebugString());
  }
  return {};
}

// Holds the provider to its own plan: what was known then must come back unchanged. A planned name
// "a" that returns as "b" is reported, whereas an id that was unknown may become anything, as long
// as it is known.
std::string CheckAppliedState(const Value& planned, const Value& applied) {
  if (planned.IsNull()) return applied.IsNull() ? std::string() : "Provider returned a state for a destroy";
  if (applied.IsNull()) return "Provider returned no state after apply";
  // Unknown values exist only while planning. After apply each one must have been settled.
  if (!applied.IsWhollyKnown()) return "Provider returned invalid result object after apply: unknown values";
  for (const auto& [name, value] : planned.AsObject()) {
    // A value that is unknown in any part is skipped whole, so its known parts are not compared
    // either.
    if (!value.IsWhollyKnown()) continue;
    const Value got = applied.GetAttr(name);
    if (!(got == value)) {
      return "Provider produced inconsistent result after apply: " + name + " was " + value.DebugString() +
             ", but now " + got.DebugString();
    }
  }
  return {};
}

std::vector<Diag> DiagsOf(const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& in) {
  std::vector<Diag> out;
  out.reserve(static_cast<std::size_t>(in.size()));
  for (const auto& d : in) {
    Diag diag;
    // The two flags are set separately, so a diagnostic with a severity other than these two has
    // neither.
    diag.error = d.severity() == tfplugin6::Diagnostic::ERROR;
    diag.warning = d.severity() == tfplugin6::Diagnostic::WARNING;
    diag.summary = d.summary();
    diag.detail = d.detail();
    if (d.has_attribute()) diag.attribute = PathText(d.attribute());
    out.push_back(std::move(diag));
  }
  return out;
}

bool Outcome::HasError() const {
  if (!failure.empty()) return true;
  for (const auto& d : diags) {
    // Anything not marked as a warning counts, so a diagnostic without a proper severity is not
    // passed over.
    if (!d.warning) return true;
  }
  return false;
}

// Joins everything into one line for test messages. A failure "rpc failed: x" and a diagnostic
// with summary "S" and detail "D" give "rpc failed: x; S: D".
std::string Outcome::DiagText() const {
  std::string out = failure;
  for (const auto& d : diags) {
    if (!out.empty()) out += "; ";
    out += d.summary + ": " + d.detail;
  }
  return out;
}

Value Str(const std::string& s) { return Value::String(s); }

// The hint stands in a paragraph of its own, after a blank line. The functions below give hint
// texts that can be passed here.
std::string WithHint(const std::string& detail, const std::string& hint) { return detail + "\n\n" + hint; }
// There are two texts because an empty org_id leaves no organization to quote: the first asks for
// one to be set, the second names the one in use.
std::string ForbiddenHint(const std::string& org_id) {
  if (org_id.empty()) {
    return "No org_id is set, so the service takes the organization from the credentials: set org_id (or "
           "ZODERAVI_ORG_ID) to the organization that holds the objects, and check that the credentials may use it.";
  }
  return "The service refused this for the organization in use, org_id \"" + org_id +
         "\" (from the provider block or ZODERAVI_ORG_ID): check that the credentials belong to that organization.";
}
std::string UnauthorizedHint() {
  return "The service did not accept the credentials in use, set by bearer (or ZODERAVI_TOKEN): check that they are "
         "current and meant for this service.";
}
// The address is quoted in the text, so the caller must pass it exactly as the provider was
// configured with it.
std::string ListNotFoundHint(const std::string& addr) {
  return "A list was answered with 404: check that addr (\"" + addr +
         "\") is the service API's base URL, with its path prefix such as /api/v1.";
}

ScriptedResponse JsonAnswer(int status, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}
ScriptedResponse TextAnswer(int status, std::string body) {
  ScriptedResponse r = JsonAnswer(status, std::move(body));
  // Replaces the whole header list set by JsonAnswer, so only one Content-Type is left.
  r.headers = {{"Content-Type", "text/plain"}};
  return r;
}

// Starts the process and connects, with no schemas loaded yet: both Start and StartLike begin
// here. `error` is written without a check, so it must not be null.
std::unique_ptr<ProviderHarness> ProviderHarness::Launch(std::string* error) {
  const char* binary = std::getenv("ZODERAVI_PROVIDER_BINARY");
  if (binary == nullptr || *binary == '\0') {
    *error = "ZODERAVI_PROVIDER_BINARY is not set";
    return nullptr;
  }
  std::unique_ptr<ProviderHarness> h(new ProviderHarness());
  DriverOptions options;
  // Keep the service address and credentials under the test's control.
  for (const char* name : {"ZODERAVI_ADDR", "ZODERAVI_TOKEN", "ZODERAVI_API_KEY", "ZODERAVI_ORG_KEY",
                           "ZODERAVI_ORG_SECRET", "ZODERAVI_ORG_ID"}) {
    // Naming a variable here also drops the inherited one, so a developer's own settings cannot
    // reach the provider. The provider sees the variables as set but empty.
    options.env.emplace_back(name, "");
  }
  h->driver_ = ProtocolDriver::Start(binary, options, error);
  if (h->driver_ == nullptr) return nullptr;
  return h;
}

// An empty address leaves the provider unconfigured, for a test that sends its own configuration
// or none. Only errors stop the start; warnings are let through.
bool ProviderHarness::ConfigureIfAsked(const std::string& addr, std::string* error) {
  if (addr.empty()) return true;
  Outcome out = Configure(addr);
  if (out.HasError()) {
    *error = "configure failed: " + out.DiagText();
    return false;
  }
  return true;
}

std::unique_ptr<ProviderHarness> ProviderHarness::StartLike(const ProviderHarness& known, const std::string& addr,
                                                            std::string* error) {
  std::unique_ptr<ProviderHarness> h = Launch(error);
  if (h == nullptr) return nullptr;
  // Takes the types over from a harness that has already asked for them, which saves the two
  // schema calls. It is a copy, so `known` may be destroyed afterwards. Both must run the same
  // provider, or values would be encoded and decoded with the wrong types.
  h->provider_type_ = known.provider_type_;
  h->resource_types_ = known.resource_types_;
  h->data_types_ = known.data_types_;
  h->ephemeral_types_ = known.ephemeral_types_;
  h->identity_types_ = known.identity_types_;
  h->list_types_ = known.list_types_;
  h->computed_ = known.computed_;
  if (!h->ConfigureIfAsked(addr, error)) return nullptr;
  return h;
}

// The order matters: the schemas come first because the provider's own type is needed to build the
// configuration that is sent last. A failure on the way returns null, which also ends the process
// already launched.
std::unique_ptr<ProviderHarness> ProviderHarness::Start(const std::string& addr, std::string* error) {
  std::unique_ptr<ProviderHarness> h = Launch(error);
  if (h == nullptr) return nullptr;

  tfplugin6::GetProviderSchema::Request req;
  tfplugin6::GetProviderSchema::Response resp;
  auto ctx = CallContextWithDeadline(kCallTimeout);
  grpc::Status status = h->driver_->provider().GetProviderSchema(ctx.get(), req, &resp);
  if (!status.ok()) {
    *error = "GetProviderSchema failed: " + status.error_message();
    return nullptr;
  }
  // Used for three of the schema maps. It stops at the first schema that cannot be turned into a
  // type, naming it in the error.
  auto load = [&](const google::protobuf::Map<std::string, tfplugin6::Schema>& schemas,
                  std::map<std::string, Type>& into) {
    for (const auto& [name, schema] : schemas) {
      auto [type, err] = TypeOfSchema(schema);
      if (!err.empty()) {
        *error = name + ": " + err;
        return false;
      }
      into.emplace(name, type);
      for (const auto& attr : schema.block().attributes()) {
        // The computed names serve Proposed, which fills them from the prior state. The flags on
        // the next line serve the check at the end of Plan.
        if (attr.computed()) h->computed_[name].insert(attr.name());
        h->flags_[name][attr.name()] = AttributeFlags{attr.computed(), attr.optional()};
      }
    }
    return true;
  };
  if (!load(resp.resource_schemas(), h->resource_types_) || !load(resp.data_source_schemas(), h->data_types_) ||
      !load(resp.ephemeral_resource_schemas(), h->ephemeral_types_)) {
    return nullptr;
  }
  // A list type has its managed type's name: its config's flags are not the resource's.
  for (const auto& [name, schema] : resp.list_resource_schemas()) {
    auto [type, err] = TypeOfSchema(schema);
    if (!err.empty()) {
      *error = name + " list: " + err;
      return nullptr;
    }
    // Kept in a map of its own, since the same name is also a key of resource_types_ with a
    // different type.
    h->list_types_.emplace(name, type);
  }
  auto [ptype, perr] = TypeOfSchema(resp.provider());
  if (!perr.empty()) {
    *error = "provider schema: " + perr;
    return nullptr;
  }
  h->provider_type_ = ptype;
  // As the host does, right after the schema.
  tfplugin6::GetResourceIdentitySchemas::Response identities;
  // A client context serves a single call, so the second one needs its own.
  auto ictx = CallContextWithDeadline(kCallTimeout);
  status = h->driver_->provider().GetResourceIdentitySchemas(ictx.get(), {}, &identities);
  if (!status.ok()) {
    *error = "GetResourceIdentitySchemas failed: " + status.error_message();
    return nullptr;
  }
  for (const auto& [name, schema] : identities.identity_schemas()) {
    auto [type, err] = TypeOfIdentitySchema(schema);
    if (!err.empty()) {
      *error = name + " identity: " + err;
      return nullptr;
    }
    h->identity_types_.emplace(name, type);
  }
  // Last, because Configure builds its object from provider_type_, which is set above.
  if (!h->ConfigureIfAsked(addr, error)) return nullptr;
  return h;
}

const Type& ProviderHarness::ResourceType(const std::string& type) const { return Lookup(resource_types_, type); }
const Type& ProviderHarness::DataSourceType(const std::string& type) const { return Lookup(data_types_, type); }
const Type& ProviderHarness::EphemeralType(const std::string& type) const { return Lookup(ephemeral_types_, type); }
const Type& ProviderHarness::IdentityType(const std::string& type) const { return Lookup(identity_types_, type); }

Value ProviderHarness::Identity(const std::string& type, std::map<std::string, Value> attrs) const {
  return ObjectOf(IdentityType(type), std::move(attrs));
}

Value ProviderHarness::ListConfig(const std::string& type, std::map<std::string, Value> attrs) const {
  return ObjectOf(Lookup(list_types_, type), std::move(attrs));
}

// Reads a stream of events instead of one answer. `limit` is sent to the provider, which is
// expected to respect it, while `stop_after` is the number of events after which this side hangs
// up, as a host does that needs no more.
ListOutcome ProviderHarness::List(const std::string& type, const Value& config, bool include_resource,
                                  std::int64_t limit, std::size_t stop_after) {
  tfplugin6::ListResource::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  req.set_include_resource_object(include_resource);
  req.set_limit(limit);
  ListOutcome out;
  auto ctx = CallContextWithDeadline(kCallTimeout);
  auto reader = driver_->provider().ListResource(ctx.get(), req);
  tfplugin6::ListResource::Event event;
  // The count is tested before the read: with a stop_after of 2, two events are read and no third
  // one is waited for. With 0 nothing is read.
  while (out.events.size() < stop_after && reader->Read(&event)) {
    ListEvent e;
    // Only here to reuse CollectDiags. Diagnostics belong to their event, not to the listing as a
    // whole.
    Outcome diags;
    CollectDiags(event.diagnostic(), diags);
    e.diags = std::move(diags.diags);
    e.display_name = event.display_name();
    if (event.has_identity()) {
      auto [identity, err] = FromDynamic(event.identity().identity_data(), IdentityType(type));
      // A decoding error is noted but does not end the loop, so the events around it can still be
      // looked at. A later error replaces the text of an earlier one.
      if (!err.empty()) out.failure = "cannot decode an identity: " + err;
      e.identity = std::move(identity);
    }
    if (event.has_resource_object()) {
      auto [resource, err] = FromDynamic(event.resource_object(), ResourceType(type));
      if (!err.empty()) out.failure = "cannot decode a resource object: " + err;
      e.resource = std::move(resource);
    }
    out.events.push_back(std::move(e));
  }
  // Finish waits for the stream to end, so one left early has to be cancelled first.
  if (out.events.size() >= stop_after) ctx->TryCancel();
  grpc::Status status = reader->Finish();
  // A cancelled status is the expected result of stopping early and does not count as a failure.
  // Any other error does, including a passed deadline, and replaces a decoding error.
  if (!status.ok() && status.error_code() != grpc::StatusCode::CANCELLED) {
    out.failure = "rpc failed: " + status.error_message();
  }
  return out;
}

Value ProviderHarness::Resource(const std::string& type, std::map<std::string, Value> attrs) const {
  return ObjectOf(ResourceType(type), std::move(attrs));
}
Value ProviderHarness::Data(const std::string& type, std::map<std::string, Value> attrs) const {
  return ObjectOf(DataSourceType(type), std::move(attrs));
}
Value ProviderHarness::Ephemeral(const std::string& type, std::map<std::string, Value> attrs) const {
  return ObjectOf(EphemeralType(type), std::move(attrs));
}

// Attributes left out are sent as null, so a test can check how the provider falls back when a
// setting is missing.
Value ProviderHarness::ProviderConfig(std::map<std::string, Value> attrs) const {
  return ObjectOf(provider_type_, std::move(attrs));
}

Outcome ProviderHarness::ValidateProvider(const Value& config) {
  tfplugin6::ValidateProviderConfig::Request req;
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ValidateProviderConfig::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ValidateProviderConfig, req, resp, out);
  return out;
}

// The usual configuration for tests, with a fixed test token and organization. Tests about
// credentials pass their own object to the other overload.
Outcome ProviderHarness::Configure(const std::string& addr) {
  return Configure(ObjectOf(
      provider_type_, {{"addr", Str(addr)}, {"bearer", Str("Bearer test-token")}, {"org_id", Str(kHarnessOrgID)}}));
}

Outcome ProviderHarness::Configure(const Value& config, const std::string& terraform_version) {
  tfplugin6::ConfigureProvider::Request req;
  req.set_terraform_version(terraform_version);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ConfigureProvider::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ConfigureProvider, req, resp, out);
  return out;
}

Outcome ProviderHarness::ValidateResource(const std::string& type, const Value& config) {
  tfplugin6::ValidateResourceConfig::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ValidateResourceConfig::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ValidateResourceConfig, req, resp, out);
  return out;
}

Outcome ProviderHarness::ValidateData(const std::string& type, const Value& config) {
  tfplugin6::ValidateDataResourceConfig::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ValidateDataResourceConfig::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ValidateDataResourceConfig, req, resp, out);
  return out;
}

// Sends one plan request and decodes the planned state and identity. For a create, `prior` is a
// null object of the resource type; for an update, `proposed` normally comes from Proposed().
Outcome ProviderHarness::Plan(const std::string& type, const Value& prior, const Value& proposed, const Value& config,
                              const std::optional<Value>& prior_identity) {
  tfplugin6::PlanResourceChange::Request req;
  req.set_type_name(type);
  *req.mutable_prior_state() = ToDynamic(prior);
  *req.mutable_proposed_new_state() = ToDynamic(proposed);
  *req.mutable_config() = ToDynamic(config);
  // Calling mutable_prior_identity() alone would mark the field as present and send an empty
  // identity, so it is reached only when there is one.
  if (prior_identity) SetIdentity(prior_identity, req.mutable_prior_identity());
  tfplugin6::PlanResourceChange::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::PlanResourceChange, req, resp, out);
  // Skipped after a failed call, so that its message is not replaced by one about an empty value.
  if (out.failure.empty()) Decode(resp.planned_state(), ResourceType(type), out);
  if (resp.has_planned_identity()) DecodeIdentity(resp.planned_identity(), IdentityType(type), out);
  // Paths become text such as rules[0].name, which tests can compare directly.
  for (const auto& path : resp.requires_replace()) out.requires_replace.push_back(PathText(path));
  // What the host refuses, so that every test that plans checks it too.
  if (out.failure.empty() && !AnyError(out))
    out.failure = CheckPlannedAttributes(flags_[type], prior, config, out.value);
  return out;
}

// `planned` should be the value returned by Plan, since the result is held against it at the end.
// A null one means destroy, and then the new state must be null too.
Outcome ProviderHarness::Apply(const std::string& type, const Value& prior, const Value& planned, const Value& config,
                               const std::optional<Value>& planned_identity) {
  tfplugin6::ApplyResourceChange::Request req;
  req.set_type_name(type);
  *req.mutable_prior_state() = ToDynamic(prior);
  *req.mutable_planned_state() = ToDynamic(planned);
  *req.mutable_config() = ToDynamic(config);
  if (planned_identity) SetIdentity(planned_identity, req.mutable_planned_identity());
  tfplugin6::ApplyResourceChange::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ApplyResourceChange, req, resp, out);
  if (out.failure.empty()) Decode(resp.new_state(), ResourceType(type), out);
  if (resp.has_new_identity()) DecodeIdentity(resp.new_identity(), IdentityType(type), out);
  // Skipped when the provider reported an error: the state returned then may be a partial one,
  // which need not match the plan.
  if (out.failure.empty() && !AnyError(out)) out.failure = CheckAppliedState(planned, out.value);
  return out;
}

// An object that no longer exists comes back as a null value, not as a failure, so tests for that
// look at `value`.
Outcome ProviderHarness::Read(const std::string& type, const Value& state, const std::optional<Value>& identity) {
  tfplugin6::ReadResource::Request req;
  req.set_type_name(type);
  *req.mutable_current_state() = ToDynamic(state);
  if (identity) SetIdentity(identity, req.mutable_current_identity());
  tfplugin6::ReadResource::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ReadResource, req, resp, out);
  if (out.failure.empty()) Decode(resp.new_state(), ResourceType(type), out);
  if (resp.has_new_identity()) DecodeIdentity(resp.new_identity(), IdentityType(type), out);
  return out;
}

// The old state goes out as raw JSON with the schema version it was written by, the way a host
// holds it in its state file. There is no type to encode it with, as its layout may differ from
// the current schema. The answer is decoded with the current type.
Outcome ProviderHarness::Upgrade(const std::string& type, std::int64_t version, const std::string& json) {
  tfplugin6::UpgradeResourceState::Request req;
  req.set_type_name(type);
  req.set_version(version);
  req.mutable_raw_state()->set_json(json);
  tfplugin6::UpgradeResourceState::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::UpgradeResourceState, req, resp, out);
  // If the provider sends no upgraded state, `value` stays as it was made and the diagnostics tell
  // why.
  if (out.failure.empty() && resp.has_upgraded_state()) Decode(resp.upgraded_state(), ResourceType(type), out);
  return out;
}

// Sets the identity and leaves the id empty, where Import does the opposite. Everything after the
// request is shared in SendImport.
Outcome ProviderHarness::ImportByIdentity(const std::string& type, const Value& identity) {
  tfplugin6::ImportResourceState::Request req;
  req.set_type_name(type);
  SetIdentity(identity, req.mutable_identity());
  return SendImport(type, req);
}

Outcome ProviderHarness::Import(const std::string& type, const std::string& id) {
  tfplugin6::ImportResourceState::Request req;
  req.set_type_name(type);
  req.set_id(id);
  return SendImport(type, req);
}

// Expects exactly one imported object, of the type asked for. The protocol allows several and of
// other types, but the outcome has room for one value, so anything else is a failure that says
// what came back.
Outcome ProviderHarness::SendImport(const std::string& type, const tfplugin6::ImportResourceState::Request& req) {
  tfplugin6::ImportResourceState::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ImportResourceState, req, resp, out);
  // Returning here keeps the message of the failed call; the count check below would otherwise
  // replace it with "got 0".
  if (!out.failure.empty()) return out;
  if (resp.imported_resources_size() != 1) {
    out.failure = "expected one imported resource, got " + std::to_string(resp.imported_resources_size());
    return out;
  }
  const auto& imported = resp.imported_resources(0);
  if (imported.type_name() != type) {
    out.failure = "imported type " + imported.type_name();
    return out;
  }
  Decode(imported.state(), ResourceType(type), out);
  if (imported.has_identity()) DecodeIdentity(imported.identity(), IdentityType(type), out);
  return out;
}

// Data sources have their own types, so the answer is decoded with DataSourceType even when a
// resource has the same name.
Outcome ProviderHarness::ReadData(const std::string& type, const Value& config) {
  tfplugin6::ReadDataSource::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ReadDataSource::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ReadDataSource, req, resp, out);
  if (out.failure.empty()) Decode(resp.state(), DataSourceType(type), out);
  return out;
}

Outcome ProviderHarness::ValidateEphemeral(const std::string& type, const Value& config) {
  tfplugin6::ValidateEphemeralResourceConfig::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::ValidateEphemeralResourceConfig::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::ValidateEphemeralResourceConfig, req, resp, out);
  return out;
}

// Opens the ephemeral resource and hands back what the later calls need. The private data is
// opaque to the host: a test passes it on to RenewEphemeral and CloseEphemeral as it was received.
EphemeralOutcome ProviderHarness::OpenEphemeral(const std::string& type, const Value& config) {
  tfplugin6::OpenEphemeralResource::Request req;
  req.set_type_name(type);
  *req.mutable_config() = ToDynamic(config);
  tfplugin6::OpenEphemeralResource::Response resp;
  EphemeralOutcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::OpenEphemeralResource, req, resp, out);
  if (!out.failure.empty()) return out;
  // Remembered separately, so that a missing result can be told from a result that holds a null
  // value.
  out.has_result = resp.has_result();
  if (out.has_result) Decode(resp.result(), EphemeralType(type), out);
  out.has_renew_at = resp.has_renew_at();
  // The accessor ends in an underscore because the field's name is a C++ keyword. An absent field
  // leaves private_data unset, which differs from empty data.
  if (resp.has_private_()) out.private_data = resp.private_();
  return out;
}

// A renewal returns no new result, only a possible next renewal time and new private data, so
// nothing is decoded here.
EphemeralOutcome ProviderHarness::RenewEphemeral(const std::string& type,
                                                 const std::optional<std::string>& private_data) {
  tfplugin6::RenewEphemeralResource::Request req;
  req.set_type_name(type);
  // Without private data the field stays unset, so the provider can tell that none was sent.
  if (private_data) req.set_private_(*private_data);
  tfplugin6::RenewEphemeralResource::Response resp;
  EphemeralOutcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::RenewEphemeralResource, req, resp, out);
  out.has_renew_at = resp.has_renew_at();
  if (resp.has_private_()) out.private_data = resp.private_();
  return out;
}

Outcome ProviderHarness::CloseEphemeral(const std::string& type, const std::optional<std::string>& private_data) {
  tfplugin6::CloseEphemeralResource::Request req;
  req.set_type_name(type);
  if (private_data) req.set_private_(*private_data);
  tfplugin6::CloseEphemeralResource::Response resp;
  Outcome out;
  Send(driver_->provider(), &tfplugin6::Provider::Stub::CloseEphemeralResource, req, resp, out);
  return out;
}

// Imitates the host's merge of config and prior state. With prior {id: "7", name: "a"}, config
// {id: null, name: "b"} and id computed, the result is {id: "7", name: "b"}. An attribute that is
// null in the config and not computed stays null, so its removal is planned. Only top-level
// attributes are merged, not those inside nested objects.
Value ProviderHarness::Proposed(const std::string& type, const Value& prior, const Value& config) const {
  // On a create there is nothing to carry over, so the config itself is proposed.
  if (prior.IsNull()) return config;
  const auto computed = computed_.find(type);
  std::map<std::string, Value> attrs = config.AsObject();
  for (auto& [name, value] : attrs) {
    if (value.IsNull() && computed != computed_.end() && computed->second.count(name) != 0) {
      value = prior.GetAttr(name);
    }
  }
  return Value::Object(config.type(), std::move(attrs));
}

Outcome ProviderHarness::Create(const std::string& type, const Value& config) {
  // The null prior state is what tells the provider that this is a create. As no value can be
  // carried over, the config also serves as the proposed state.
  const Value none = Value::Null(ResourceType(type));
  Outcome plan = Plan(type, none, config, config);
  // A failed plan is returned as the result, so the caller sees its diagnostics and nothing is
  // applied.
  if (plan.HasError()) return plan;
  return Apply(type, none, plan.value, config, plan.identity);
}

// Updates in place: a plan that lists attributes in requires_replace is still applied as an
// update, and is not split into a destroy and a create. For an unchanged object the outcome is the
// plan's, with its value equal to `prior`.
Outcome ProviderHarness::Change(const std::string& type, const Value& prior, const Value& config,
                                const std::optional<Value>& prior_identity) {
  Outcome plan = Plan(type, prior, Proposed(type, prior, config), config, prior_identity);
  // The host applies nothing when the plan changes nothing.
  if (plan.HasError() || plan.value == prior) return plan;
  return Apply(type, prior, plan.value, config, plan.identity);
}

// Goes straight to Apply without asking for a plan. The null planned state marks the destroy, and
// the check in Apply then reports any state the provider still returns.
Outcome ProviderHarness::Destroy(const std::string& type, const Value& prior) {
  const Value none = Value::Null(ResourceType(type));
  return Apply(type, prior, none, none);
}

}  // namespace testsupport
