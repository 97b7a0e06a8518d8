#include "internal/provider/resource_ssh_key.h"

#include <cstdint>
#include <limits>

#include "internal/provider/record_values.h"
#include "internal/provider/records.h"
#include "internal/tfplugin/validators.h"
#include "zoderavi/model/model_dto_create_ssh_request.h"

namespace zoderavi::provider {
namespace {

// The size is ignored for an ed25519 key: changing it makes no new key while
// the key is one before and after.
bool SizeMatters(const tfplugin::PlanModifyRequest& req) {
  const tfplugin::Value ed25519 = tfplugin::Value::String("ed25519");
  const bool before = req.state_object != nullptr && req.state_object->GetAttr("type") == ed25519;
  const bool after = req.plan_object != nullptr && req.plan_object->GetAttr("type") == ed25519;
  return !(before && after);
}

// A read's refresh of the state: the attributes the record gives. The id,
// comment, type and size stay as the state has them, but an imported key has
// no comment yet, and the service returns none: the authorized key ends with
// it. Without it the required comment would replace the imported key (a new
// key pair) on the first apply. A private key in the answer is never kept.
template <class Record>
void Refresh(const Record& key, sshResModel& state) {
  internal::MapSshKeyRecord(key, state);
  if (state.Comment.IsNull()) state.Comment = internal::CommentOfPublicKey(state.PublicKey);
  state.PrivateKeyPEM = tfplugin::String::Null();
}

}  // namespace

namespace internal {

sshResModel SshKeyStateOf(const DtoSshResponse& key) {
  sshResModel state;
  state.ID = StringFromOk(key.GetIdOk());
  Refresh(key, state);
  return state;
}

}  // namespace internal

void SshResource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  using tfplugin::Int64Attribute;
  using tfplugin::StringAttribute;
  namespace pm = tfplugin::planmodifiers;
  namespace v = tfplugin::validators;
  resp.schema.attributes = {
      StringAttribute("id").Computed().Describe("SSH key ID (UUID)").Modify(pm::UseStateForUnknown()),
      StringAttribute("name").Required().Describe("Display name").Modify(pm::RequiresReplace()),
      StringAttribute("comment")
          .Required()
          .Describe("Comment appended to authorized key")
          .Modify(pm::RequiresReplace()),
      StringAttribute("type")
          .Optional()
          .Describe("Key type: rsa or ed25519 (default rsa)")
          .Validate(v::OneOf({"rsa", "ed25519", ""}))
          .Modify(pm::RequiresReplace()),
      Int64Attribute("bits")
          .Optional()
          .Describe("RSA key size (2048/3072/4096). Ignored for ed25519.")
          .Validate(v::OneOfInt64({2048, 3072, 4096}))
          .Modify(pm::RequiresReplaceIf(SizeMatters)),
      // An update sends nothing, so nothing that the service computed changes.
      StringAttribute("public_key").Computed().Describe("OpenSSH authorized key").Modify(pm::UseStateForUnknown()),
      StringAttribute("fingerprint").Computed().Describe("SHA256 fingerprint").Modify(pm::UseStateForUnknown()),
      StringAttribute("created_at")
          .Computed()
          .Describe("Creation time (RFC3339, UTC)")
          .Modify(pm::UseStateForUnknown()),
      StringAttribute("updated_at").Computed().Describe("Update time (RFC3339, UTC)").Modify(pm::UseStateForUnknown()),
      StringAttribute("private_key_pem")
          .Computed()
          .Sensitive()
          .Describe("Private key PEM (resource doesn\u2019t reveal; stays empty).")
          .Modify(pm::UseStateForUnknown()),
  };
}

void SshResource::Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
                         tfplugin::CreateResponse& resp) {
  sshResModel plan;
  if (!Begin(req.plan, plan, resp.diagnostics)) return;

  DtoCreateSSHRequest body;
  if (auto s = internal::KnownText(plan.Name)) body.SetName(*s);
  if (auto s = internal::KnownText(plan.Comment)) body.SetComment(*s);
  // An empty type leaves the choice to the service (rsa).
  if (plan.Type.IsKnown() && !plan.Type.ValueString().empty()) body.SetType(plan.Type.ValueString());
  if (plan.Bits.IsKnown()) {
    // Values that were unknown while planning skip the validator; never truncate one.
    const std::int64_t bits = plan.Bits.ValueInt64();
    if (bits < std::numeric_limits<std::int32_t>::min() || bits > std::numeric_limits<std::int32_t>::max()) {
      resp.diagnostics.AddAttributeError(tfplugin::Path::Root("bits"), "Invalid bits",
                                         "bits must be one of 2048, 3072 or 4096.");
      return;
    }
    body.SetBits(static_cast<std::int32_t>(bits));
  }

  auto r = sdk().SshAPI.CreateSSHKey(RequestContext(ctx)).Body(body).Execute();
  if (!Answered(r, std::nullopt, "Create", resp.diagnostics)) return;
  if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
  const DtoSshResponse& key = *r.result;
  sshResModel state;
  state.ID = internal::StringFromOk(key.GetIdOk());
  internal::MapSshKeyRecord(key, state);
  // The service does not return these; the private key never reaches the state.
  state.Comment = plan.Comment;
  state.Type = plan.Type;
  state.Bits = plan.Bits;
  state.PrivateKeyPEM = tfplugin::String::Null();
  StoreApplied(state, req.plan, resp.state, resp.diagnostics);
}

void SshResource::Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req,
                       tfplugin::ReadResponse& resp) {
  sshResModel state;
  if (!Begin(req.state, state, resp.diagnostics)) return;
  // Never with "reveal": the private key must not reach the state.
  auto r = sdk().SshAPI.GetSSHKey(RequestContext(ctx), state.ID.ValueString()).Execute();
  if (Gone(r, resp.state)) return;
  if (!Answered(r, state.ID.ValueString(), "Read", resp.diagnostics)) return;
  if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
  Refresh(*r.result, state);
  Store(state, resp.state, resp.diagnostics);
}

// Every configurable attribute forces replacement, so there is nothing to send
// and no client is needed: the state, which starts as the prior one, stays.
void SshResource::Update(const tfplugin::CallContext&, const tfplugin::UpdateRequest& req,
                         tfplugin::UpdateResponse& resp) {
  sshResModel prior;
  ReadInput(req.state, prior, resp.diagnostics);
  if (resp.diagnostics.HasError()) return;
  resp.state.KeepPlannedValues(req.plan);
}

void SshResource::Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
                         tfplugin::DeleteResponse& resp) {
  sshResModel state;
  if (!Begin(req.state, state, resp.diagnostics)) return;
  Deleted(sdk().SshAPI.DeleteSSHKey(RequestContext(ctx), state.ID.ValueString()).Execute(), resp.diagnostics);
}

std::unique_ptr<tfplugin::Resource> NewSshResource() { return std::make_unique<SshResource>(); }

}  // namespace zoderavi::provider
