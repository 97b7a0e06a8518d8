/*
 * Creates, reads, updates and deletes one server through the API client, and checks the planned
 * values beforehand. Role, status and public address are normalised before they are sent, so Read
 * restores the spelling in the state where the answer means the same. Where an answer is stored,
 * the order is fixed: read the input, send, check the answer, set the identity, store the state.
 * The rule that a bastion needs a public address is tested while planning and again at apply, when
 * values unknown earlier have settled.
 */
#include "internal/provider/resource_server.h"

#include <string_view>
#include <utility>

#include "internal/provider/record_values.h"
#include "internal/tfplugin/validators.h"
#include "zoderavi/model/model_dto_create_server_request.h"
#include "zoderavi/model/model_dto_update_server_request.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::provider {
namespace {

using tfplugin::Path;
using tfplugin::String;

std::string Trim(std::string_view s) {
  const char* ws = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(ws);
  // Blank or empty text has no first character to keep; without this return, substr would throw
  // for a start at npos.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  // Both ends are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, so two
  // characters are copied.
  return std::string(s.substr(first, last - first + 1));
}

bool NullOrUnknown(const String& v) { return v.IsNull() || v.IsUnknown(); }

// Shared by Create, Update and ModifyPlan, so the refusal reads the same while planning and at
// apply.
void AddBastionError(tfplugin::Diagnostics& diags) {
  diags.AddAttributeError(Path::Root("public_ip_address"), "Public IP required for bastion",
                          "public_ip_address must be set when role is 'bastion'.");
}

std::string LowerTrim(std::string_view s) { return LowerAscii(Trim(s)); }

// Keeps the spelling the state already has when the service's answer is the
// same value in normal form; a real change replaces it.
void KeepSpelling(String& answered, const String& before, bool (*same)(std::string_view, std::string_view)) {
  // With "Bastion" in the state, the answer "bastion" becomes "Bastion" again, while "manager"
  // stays. If either side is null or unknown, the answer stands.
  if (answered.IsKnown() && before.IsKnown() && same(before.ValueString(), answered.ValueString())) {
    answered = before;
  }
}

// What a server that resolves to a bastion needs, on the values it will have.
bool BastionWithoutAddress(const String& role, const String& priorRole, const String& address,
                           const String& priorAddress) {
  return internal::firstNonEmptyLower(role, priorRole) == "bastion" &&
         internal::firstNonEmptyTrim(address, priorAddress).empty();
}

}  // namespace

namespace internal {

bool SameRole(std::string_view a, std::string_view b) { return LowerTrim(a) == LowerTrim(b); }
// Only outer blanks are ignored. Letter case counts, so "FE80::1" and "fe80::1" are different
// addresses here.
bool SameAddress(std::string_view a, std::string_view b) { return Trim(a) == Trim(b); }
bool SameStatus(std::string_view a, std::string_view b) { return LowerTrim(a) == LowerTrim(b); }
// The order of arguments matters: a configured "" is satisfied by a prior "ready", but a
// configured "ready" is not satisfied by "".
bool StatusSatisfied(std::string_view configured, std::string_view prior) {
  return LowerTrim(configured).empty() || SameStatus(configured, prior);
}
tfplugin::ValidatorPtr SshKeyIDIsUUID() {
  return tfplugin::validators::RegexMatches(uuidRxShared(), "must be a valid UUID");
}
tfplugin::ValidatorPtr StatusIsOneOfFive() {
  // The empty text is the fifth allowed value; Create leaves it out of the request.
  return tfplugin::validators::OneOf({"", "pending", "provisioning", "ready", "failed"});
}

std::optional<std::string> stringPtrFromAttr(const String& value) { return KnownText(value); }

std::string firstNonEmptyTrim(const String& a, const String& b) {
  if (a.IsKnown()) {
    std::string t = Trim(a.ValueString());
    if (!t.empty()) return t;
  }
  if (NullOrUnknown(b)) return {};
  return Trim(b.ValueString());
}

std::string firstNonEmptyLower(const String& a, const String& b) { return LowerAscii(firstNonEmptyTrim(a, b)); }

void mapRespToState(const DtoServerResponse& resp, serverResModel& model) {
  MapRecord(ServerRecord::kRows, resp, model);
}

serverResModel ServerStateOf(const DtoServerResponse& record) {
  serverResModel model;
  mapRespToState(record, model);
  // The "raw" row has no getter to map from, so the record's JSON is set separately.
  model.Raw = RawJSON(record);
  return model;
}

}  // namespace internal

void ServerResource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  resp.schema.description =
      "Create and manage a server (org-scoped). Mirrors API validation for role/status/ssh_key_id.";
  // The same rows map the answers, so an attribute is added or changed in ServerRecord and both
  // follow.
  resp.schema.attributes = internal::ResourceAttributes(internal::ServerRecord::kRows);
}

void ServerResource::Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
                            tfplugin::CreateResponse& resp) {
  serverResModel plan;
  if (!Begin(req.plan, plan, resp.diagnostics)) return;
  const std::string role = LowerAscii(Trim(plan.Role.ValueString()));
  const std::string status = LowerAscii(Trim(plan.Status.ValueString()));
  const std::string publicIP = Trim(plan.PublicIPAddress.ValueString());
  // Repeats the planning check, which is skipped while the role or the configured address is
  // unknown. Returning here means that no server is created.
  if (role == "bastion" && publicIP.empty()) {
    AddBastionError(resp.diagnostics);
    return;
  }

  DtoCreateServerRequest body;
  // These four go out exactly as planned, without trimming; null or unknown ones are left out of
  // the body.
  if (auto s = internal::stringPtrFromAttr(plan.Hostname)) body.SetHostname(*s);
  if (auto s = internal::stringPtrFromAttr(plan.PrivateIPAddress)) body.SetPrivateIpAddress(*s);
  if (auto s = internal::stringPtrFromAttr(plan.SSHKeyID)) body.SetSshKeyId(*s);
  if (auto s = internal::stringPtrFromAttr(plan.SSHUser)) body.SetSshUser(*s);
  if (!publicIP.empty()) body.SetPublicIpAddress(publicIP);
  body.SetRole(role);
  // A blank status is not sent, which leaves the choice to the service.
  if (!status.empty()) body.SetStatus(status);

  auto r = sdk().ServersAPI.CreateServer(RequestContext(ctx)).Body(body).Execute();
  // Must pass before the result is dereferenced below.
  if (!Answered(r, std::nullopt, "Create", resp.diagnostics)) return;
  if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
  StoreApplied(internal::ServerStateOf(*r.result), req.plan, resp.state, resp.diagnostics);
}

void ServerResource::Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req,
                          tfplugin::ReadResponse& resp) {
  serverResModel state;
  if (!Begin(req.state, state, resp.diagnostics)) return;
  auto r = sdk().ServersAPI.GetServer(RequestContext(ctx), state.ID.ValueString()).Execute();
  // Tested before Answered, so that a server that no longer exists ends the read without an error.
  if (Gone(r, resp.state)) return;
  if (!Answered(r, state.ID.ValueString(), "Read", resp.diagnostics)) return;
  if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
  serverResModel model = internal::ServerStateOf(*r.result);
  // The service holds the normalised text, and storing that would change the state although the
  // server is the same. Hostname, private address and user are sent unchanged and need no such
  // step.
  KeepSpelling(model.Role, state.Role, internal::SameRole);
  KeepSpelling(model.PublicIPAddress, state.PublicIPAddress, internal::SameAddress);
  KeepSpelling(model.Status, state.Status, internal::SameStatus);
  KeepSpelling(model.SSHKeyID, state.SSHKeyID, internal::SameID);
  Store(model, resp.state, resp.diagnostics);
}

void ServerResource::Update(const tfplugin::CallContext& ctx, const tfplugin::UpdateRequest& req,
                            tfplugin::UpdateResponse& resp) {
  // The state starts as the prior one: it stands until an answer replaces it.
  if (!Guard(resp.diagnostics)) return;
  serverResModel plan;
  serverResModel prior;
  serverResModel config;
  // All three inputs are read before the error check, so one run reports the problems of each.
  ReadInput(req.plan, plan, resp.diagnostics);
  ReadInput(req.state, prior, resp.diagnostics);
  ReadInput(req.config, config, resp.diagnostics);
  if (resp.diagnostics.HasError()) return;

  DtoUpdateServerRequest patch;
  // Stays false while the patch is empty, which lets the method finish without a request.
  bool changed = false;
  // A planned value goes in when it is known and the prior one is not, or the
  // texts differ; an empty value says what no value says.
  auto differs = [](const String& p, const String& s) {
    // A null planned value never enters the patch, so removing an attribute from the configuration
    // does not clear it at the service.
    if (NullOrUnknown(p) || tfplugin::equivalence::SameValue(p, s)) return false;
    return NullOrUnknown(s) || p.ValueString() != s.ValueString();
  };
  if (differs(plan.Hostname, prior.Hostname)) {
    patch.SetHostname(plan.Hostname.ValueString());
    changed = true;
  }
  if (differs(plan.PrivateIPAddress, prior.PrivateIPAddress)) {
    patch.SetPrivateIpAddress(plan.PrivateIPAddress.ValueString());
    changed = true;
  }
  if (differs(plan.PublicIPAddress, prior.PublicIPAddress)) {
    patch.SetPublicIpAddress(Trim(plan.PublicIPAddress.ValueString()));
    changed = true;
  }
  if (differs(plan.SSHUser, prior.SSHUser)) {
    patch.SetSshUser(plan.SSHUser.ValueString());
    changed = true;
  }
  if (plan.Role.IsKnown()) {
    const std::string role = LowerTrim(plan.Role.ValueString());
    // Compared in normal form: "Bastion" over a prior "bastion" adds nothing to the patch.
    if (NullOrUnknown(prior.Role) || role != LowerTrim(prior.Role.ValueString())) {
      patch.SetRole(role);
      changed = true;
    }
  }
  // While the configuration sets a status, every change sends it: the planned
  // one, never the configuration's own, which ignore_changes does not reach.
  if (config.Status.IsKnown() && plan.Status.IsKnown()) {
    patch.SetStatus(LowerTrim(plan.Status.ValueString()));
    // Set without a look at the prior status, so a configured status alone is enough to cause a
    // request.
    changed = true;
  }
  if (plan.SSHKeyID.IsKnown()) {
    // The schema validator passes values that were unknown while planning.
    if (!re2::RE2::FullMatch(plan.SSHKeyID.ValueString(), uuidRx())) {
      resp.diagnostics.AddAttributeError(Path::Root("ssh_key_id"), "Invalid ssh_key_id",
                                         "ssh_key_id must be a valid UUID.");
      return;
    }
    // The same UUID in other letters names the same key.
    if (differs(plan.SSHKeyID, prior.SSHKeyID) &&
        !internal::SameID(plan.SSHKeyID.ValueString(), prior.SSHKeyID.ValueString())) {
      patch.SetSshKeyId(plan.SSHKeyID.ValueString());
      changed = true;
    }
  }
  // Judged with the prior values as fallback, and before anything is sent, so a refused update
  // leaves the server as it was.
  if (BastionWithoutAddress(plan.Role, prior.Role, plan.PublicIPAddress, prior.PublicIPAddress)) {
    AddBastionError(resp.diagnostics);
    return;
  }

  if (!changed) {
    // The planned texts can still differ from the prior ones in spelling, for example "Bastion"
    // for "bastion", so the state takes them without a call.
    resp.state.KeepPlannedValues(req.plan);
    return;
  }
  // A 404 is an error here, unlike for the key/value objects.
  auto r = sdk().ServersAPI.UpdateServer(RequestContext(ctx), prior.ID.ValueString()).Body(patch).Execute();
  if (!Answered(r, prior.ID.ValueString(), "Update", resp.diagnostics)) return;
  if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
  StoreApplied(internal::ServerStateOf(*r.result), req.plan, resp.state, resp.diagnostics);
}

// The bastion check while planning, where role and address are known, so that
// a plan never creates other objects before the apply refuses this one.
void ServerResource::ModifyPlan(const tfplugin::CallContext&, const tfplugin::ModifyPlanRequest& req,
                                tfplugin::ModifyPlanResponse& resp) {
  serverResModel plan;
  serverResModel prior;
  serverResModel config;
  ReadInput(req.plan, plan, resp.diagnostics);
  // On create there is no prior state to read, and only the planned values count.
  if (!req.state.IsNull()) ReadInput(req.state, prior, resp.diagnostics);
  ReadInput(req.config, config, resp.diagnostics);
  if (resp.diagnostics.HasError()) return;
  // Unknown until apply: the apply-time check judges them.
  if (plan.Role.IsUnknown() || config.PublicIPAddress.IsUnknown()) return;
  // Nothing configured on create leaves the planned address unknown; it is none.
  const String address = plan.PublicIPAddress.IsUnknown() ? String::Null() : plan.PublicIPAddress;
  // Uses the same test as Update, so both judge the same values alike.
  if (BastionWithoutAddress(plan.Role, prior.Role, address, prior.PublicIPAddress)) {
    AddBastionError(resp.diagnostics);
  }
}

void ServerResource::Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
                            tfplugin::DeleteResponse& resp) {
  serverResModel state;
  if (!Begin(req.state, state, resp.diagnostics)) return;
  // Only the id from the state is used; the outcome of the call is judged by Deleted, which can
  // add to the diagnostics.
  Deleted(sdk().ServersAPI.DeleteServer(RequestContext(ctx), state.ID.ValueString()).Execute(), resp.diagnostics);
}

std::unique_ptr<tfplugin::Resource> NewServerResource() { return std::make_unique<ServerResource>(); }

}  // namespace zoderavi::provider
