#include "internal/provider/resource_server.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "internal/provider/record_values.h"
#include "internal/tfplugin/validators.h"
#include "zoderavi/model/model_dto_create_server_request.h"
#include "zoderavi/model/model_dto_update_server_request.h"

namespace zoderavi::provider {
namespace {

using tfplugin::Path;
using tfplugin::String;

std::string trim(std::string_view s) {
  const char* ws = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return std::string(s.substr(first, last - first + 1));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool nullOrUnknown(const String& v) { return v.IsNull() || v.IsUnknown(); }

void addBastionError(tfplugin::Diagnostics& diags) {
  diags.AddAttributeError(Path::Root("public_ip_address"), "Public IP required for bastion",
                          "public_ip_address must be set when role is 'bastion'.");
}

std::string lowerTrim(std::string_view s) { return lower(trim(s)); }

// Role and public address go out normalised, so the service holds the normal
// form; a spelling with the same normal form says nothing new.
bool sameRole(std::string_view a, std::string_view b) { return lowerTrim(a) == lowerTrim(b); }
bool sameAddress(std::string_view a, std::string_view b) { return trim(a) == trim(b); }
bool sameStatus(std::string_view a, std::string_view b) { return lowerTrim(a) == lowerTrim(b); }
// A configured empty status asks for none in particular: whatever the service
// holds satisfies it.
bool statusSatisfied(std::string_view configured, std::string_view prior) {
  return lowerTrim(configured).empty() || sameStatus(configured, prior);
}

// Keeps the spelling the state already has when the service's answer is the
// same value in normal form; a real change replaces it.
void keepSpelling(String& answered, const String& before, bool (*same)(std::string_view, std::string_view)) {
  if (answered.IsKnown() && before.IsKnown() && same(before.ValueString(), answered.ValueString())) {
    answered = before;
  }
}

// The answer as the model of the state; "raw" is the answer too.
serverResModel fromAnswer(const DtoServerResponse& answer) {
  serverResModel model;
  internal::mapRespToState(answer, model);
  model.Raw = internal::RawJSON(answer);
  return model;
}

// What a server that resolves to a bastion needs, on the values it will have.
bool bastionWithoutAddress(const String& role, const String& priorRole, const String& address,
                           const String& priorAddress) {
  return internal::firstNonEmptyLower(role, priorRole) == "bastion" &&
         internal::firstNonEmptyTrim(address, priorAddress).empty();
}

}  // namespace

namespace internal {

std::optional<std::string> stringPtrFromAttr(const String& value) { return KnownText(value); }

std::string firstNonEmptyTrim(const String& a, const String& b) {
  if (a.IsKnown()) {
    std::string t = trim(a.ValueString());
    if (!t.empty()) return t;
  }
  if (nullOrUnknown(b)) return {};
  return trim(b.ValueString());
}

std::string firstNonEmptyLower(const String& a, const String& b) { return lower(firstNonEmptyTrim(a, b)); }

void mapRespToState(const DtoServerResponse& resp, serverResModel& model) {
  model.ID = StringFromOk(resp.GetIdOk());
  model.OrganizationID = StringFromOk(resp.GetOrganizationIdOk());
  model.Hostname = StringFromOk(resp.GetHostnameOk());
  model.PrivateIPAddress = StringFromOk(resp.GetPrivateIpAddressOk());
  model.PublicIPAddress = StringFromOk(resp.GetPublicIpAddressOk());
  model.Role = StringFromOk(resp.GetRoleOk());
  model.SSHKeyID = StringFromOk(resp.GetSshKeyIdOk());
  model.SSHUser = StringFromOk(resp.GetSshUserOk());
  model.Status = StringFromOk(resp.GetStatusOk());
  model.CreatedAt = StringFromOk(resp.GetCreatedAtOk());
  model.UpdatedAt = StringFromOk(resp.GetUpdatedAtOk());
}

}  // namespace internal

void ServerResource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  resp.type_name = req.provider_type_name + "_server";
}

void ServerResource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  using tfplugin::StringAttribute;
  namespace v = tfplugin::validators;
  resp.schema.description =
      "Create and manage a server (org-scoped). Mirrors API validation for role/status/ssh_key_id.";
  resp.schema.attributes = {
      StringAttribute("id")
          .Computed()
          .Describe("Server ID (UUID).")
          .Modify(tfplugin::planmodifiers::UseStateForUnknown()),
      StringAttribute("organization_id").Computed(),
      StringAttribute("created_at").Computed(),
      StringAttribute("updated_at").Computed(),
      StringAttribute("hostname").Required().Describe("Hostname."),
      StringAttribute("private_ip_address").Required().Describe("Private IP address (required)."),
      // Computed as well: an address removed from the configuration stays at the
      // service (nothing is sent for it), so the state keeps it too.
      StringAttribute("public_ip_address")
          .Optional()
          .Computed()
          .Describe("Public IP address (required when role = bastion).")
          .Modify(tfplugin::planmodifiers::UseStateForUnknown())
          .Equivalent(tfplugin::equivalence::Strings(sameAddress)),
      StringAttribute("role")
          .Required()
          .Describe("Server role (e.g., agent/manager/bastion). Lowercased by the provider.")
          .Equivalent(tfplugin::equivalence::Strings(sameRole)),
      StringAttribute("ssh_key_id")
          .Required()
          .Describe("SSH key ID (UUID) that belongs to the org.")
          .Validate(v::RegexMatches(uuidRxShared(), "must be a valid UUID")),
      StringAttribute("ssh_user").Required().Describe("SSH username (required)."),
      StringAttribute("status")
          .Optional()
          .Computed()
          .Describe("Status (pending|provisioning|ready|failed). Lowercased by the provider.")
          .Validate(v::OneOf({"", "pending", "provisioning", "ready", "failed"}))
          .Equivalent(tfplugin::equivalence::Strings(statusSatisfied)),
      StringAttribute("raw").Computed().Describe("Full server JSON from API."),
  };
}

void ServerResource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                               tfplugin::ConfigureResponse&) {
  ConfigureFrom(req);
}

void ServerResource::Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
                            tfplugin::CreateResponse& resp) {
  if (!Guard(resp.diagnostics)) return;
  serverResModel plan;
  resp.diagnostics.Append(req.plan.Get(plan));
  if (resp.diagnostics.HasError()) return;

  const std::string role = lower(trim(plan.Role.ValueString()));
  const std::string status = lower(trim(plan.Status.ValueString()));
  const std::string publicIP = trim(plan.PublicIPAddress.ValueString());
  if (role == "bastion" && publicIP.empty()) {
    addBastionError(resp.diagnostics);
    return;
  }

  DtoCreateServerRequest body;
  if (auto s = internal::stringPtrFromAttr(plan.Hostname)) body.SetHostname(*s);
  if (auto s = internal::stringPtrFromAttr(plan.PrivateIPAddress)) body.SetPrivateIpAddress(*s);
  if (auto s = internal::stringPtrFromAttr(plan.SSHKeyID)) body.SetSshKeyId(*s);
  if (auto s = internal::stringPtrFromAttr(plan.SSHUser)) body.SetSshUser(*s);
  if (!publicIP.empty()) body.SetPublicIpAddress(publicIP);
  body.SetRole(role);
  if (!status.empty()) body.SetStatus(status);

  auto r = sdk().ServersAPI.CreateServer(RequestContext(ctx)).Body(body).Execute();
  if (r.error) {
    resp.diagnostics.AddError("Create server failed", httpErr(r.error, r.response));
    return;
  }
  if (!internal::IsTheRecord(r.result, std::nullopt, "Create server failed", "server", resp.diagnostics)) return;
  resp.diagnostics.Append(resp.state.Set(fromAnswer(*r.result)));
  resp.state.KeepPlannedValues(req.plan);
}

void ServerResource::Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req,
                          tfplugin::ReadResponse& resp) {
  if (!Guard(resp.diagnostics)) return;
  serverResModel state;
  resp.diagnostics.Append(req.state.Get(state));
  if (resp.diagnostics.HasError()) return;

  auto r = sdk().ServersAPI.GetServer(RequestContext(ctx), state.ID.ValueString()).Execute();
  if (r.error) {
    if (IsNotFound(r.response)) {
      resp.state.RemoveResource();
      return;
    }
    resp.diagnostics.AddError("Read server failed", httpErr(r.error, r.response));
    return;
  }
  if (!internal::IsTheRecord(r.result, state.ID.ValueString(), "Read server failed", "server", resp.diagnostics)) {
    return;
  }
  serverResModel model = fromAnswer(*r.result);
  keepSpelling(model.Role, state.Role, sameRole);
  keepSpelling(model.PublicIPAddress, state.PublicIPAddress, sameAddress);
  keepSpelling(model.Status, state.Status, sameStatus);
  resp.diagnostics.Append(resp.state.Set(model));
}

void ServerResource::Update(const tfplugin::CallContext& ctx, const tfplugin::UpdateRequest& req,
                            tfplugin::UpdateResponse& resp) {
  // Until an answer replaces it the prior state stands; the plan may still hold unknowns.
  resp.state = req.state;
  if (!Guard(resp.diagnostics)) return;
  serverResModel plan;
  serverResModel prior;
  serverResModel config;
  resp.diagnostics.Append(req.plan.Get(plan));
  resp.diagnostics.Append(req.state.Get(prior));
  resp.diagnostics.Append(req.config.Get(config));
  if (resp.diagnostics.HasError()) return;

  DtoUpdateServerRequest patch;
  bool changed = false;
  // A planned value goes in when it is known and the prior one is not, or the texts differ.
  auto differs = [](const String& p, const String& s) {
    if (nullOrUnknown(p)) return false;
    return nullOrUnknown(s) || p.ValueString() != s.ValueString();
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
    patch.SetPublicIpAddress(trim(plan.PublicIPAddress.ValueString()));
    changed = true;
  }
  if (differs(plan.SSHUser, prior.SSHUser)) {
    patch.SetSshUser(plan.SSHUser.ValueString());
    changed = true;
  }
  if (plan.Role.IsKnown()) {
    const std::string role = lowerTrim(plan.Role.ValueString());
    if (nullOrUnknown(prior.Role) || role != lowerTrim(prior.Role.ValueString())) {
      patch.SetRole(role);
      changed = true;
    }
  }
  // The service expects the configured status on every change. The
  // configuration, not the plan: a configured empty status plans the prior one.
  if (config.Status.IsKnown()) {
    patch.SetStatus(lowerTrim(config.Status.ValueString()));
    changed = true;
  }
  if (plan.SSHKeyID.IsKnown()) {
    // The schema validator passes values that were unknown while planning.
    if (!re2::RE2::FullMatch(plan.SSHKeyID.ValueString(), uuidRx())) {
      resp.diagnostics.AddAttributeError(Path::Root("ssh_key_id"), "Invalid ssh_key_id",
                                         "ssh_key_id must be a valid UUID.");
      return;
    }
    if (differs(plan.SSHKeyID, prior.SSHKeyID)) {
      patch.SetSshKeyId(plan.SSHKeyID.ValueString());
      changed = true;
    }
  }
  if (bastionWithoutAddress(plan.Role, prior.Role, plan.PublicIPAddress, prior.PublicIPAddress)) {
    addBastionError(resp.diagnostics);
    return;
  }

  if (!changed) {
    resp.state.KeepPlannedValues(req.plan);
    return;
  }
  auto r = sdk().ServersAPI.UpdateServer(RequestContext(ctx), prior.ID.ValueString()).Body(patch).Execute();
  if (r.error) {
    resp.diagnostics.AddError("Update server failed", httpErr(r.error, r.response));
    return;
  }
  if (!internal::IsTheRecord(r.result, prior.ID.ValueString(), "Update server failed", "server", resp.diagnostics)) {
    return;
  }
  resp.diagnostics.Append(resp.state.Set(fromAnswer(*r.result)));
  resp.state.KeepPlannedValues(req.plan);
}

// The bastion check while planning, where role and address are known, so that
// a plan never creates other objects before the apply refuses this one.
void ServerResource::ModifyPlan(const tfplugin::CallContext&, const tfplugin::ModifyPlanRequest& req,
                                tfplugin::ModifyPlanResponse& resp) {
  serverResModel plan;
  serverResModel prior;
  serverResModel config;
  resp.diagnostics.Append(req.plan.Get(plan));
  if (!req.state.IsNull()) resp.diagnostics.Append(req.state.Get(prior));
  resp.diagnostics.Append(req.config.Get(config));
  if (resp.diagnostics.HasError()) return;
  // Unknown until apply: the apply-time check judges them.
  if (plan.Role.IsUnknown() || config.PublicIPAddress.IsUnknown()) return;
  // Nothing configured on create leaves the planned address unknown; it is none.
  const String address = plan.PublicIPAddress.IsUnknown() ? String::Null() : plan.PublicIPAddress;
  if (bastionWithoutAddress(plan.Role, prior.Role, address, prior.PublicIPAddress)) {
    addBastionError(resp.diagnostics);
  }
}

void ServerResource::Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
                            tfplugin::DeleteResponse& resp) {
  if (!Guard(resp.diagnostics)) return;
  serverResModel state;
  resp.diagnostics.Append(req.state.Get(state));
  if (resp.diagnostics.HasError()) return;

  auto r = sdk().ServersAPI.DeleteServer(RequestContext(ctx), state.ID.ValueString()).Execute();
  if (r.error && !IsNotFound(r.response)) {
    resp.diagnostics.AddError("Delete server failed", httpErr(r.error, r.response));
  }
}

void ServerResource::ImportState(const tfplugin::CallContext&, const tfplugin::ImportStateRequest& req,
                                 tfplugin::ImportStateResponse& resp) {
  ImportStateByID(req, resp);
}

std::unique_ptr<tfplugin::Resource> NewServerResource() { return std::make_unique<ServerResource>(); }

}  // namespace zoderavi::provider
