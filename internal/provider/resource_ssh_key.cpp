#include "internal/provider/resource_ssh_key.h"

#include <cstdint>
#include <limits>

#include "internal/provider/record_values.h"
#include "zoderavi/model/model_dto_create_ssh_request.h"

namespace zoderavi::provider {
namespace {

// The state of a key as its record tells it: the attributes the record gives,
// the comment from its authorized key when the state has none, and no private
// key (a private key in the answer is never kept). The type and size stay as
// the state has them: the service returns neither. An imported key has no
// comment yet, and the service returns none: the authorized key ends with it.
// Without it the required comment would replace the imported key (a new key
// pair) on the first apply.
template <class Record>
void Refresh(const Record& key, sshResModel& state) {
  internal::MapRecord(internal::SshKeyRecord<Record>::kRows, key, state);
  if (state.Comment.IsNull()) state.Comment = internal::CommentOfPublicKey(state.PublicKey);
  state.PrivateKeyPEM = tfplugin::String::Null();
}

}  // namespace

namespace internal {

sshResModel SshKeyStateOf(const DtoSshResponse& key) {
  sshResModel state;
  Refresh(key, state);
  return state;
}

}  // namespace internal

void SshResource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  resp.schema.attributes = internal::ResourceAttributes(internal::SshKeyRecord<DtoSshResponse>::kRows);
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
  sshResModel state;
  internal::MapRecord(internal::SshKeyRecord<DtoSshResponse>::kRows, *r.result, state);
  // The service does not return these; the private key never reaches the state.
  state.Comment = plan.Comment;
  state.Type = plan.Type;
  state.Bits = plan.Bits;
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
  // The id stays the one asked for.
  const tfplugin::String id = state.ID;
  Refresh(*r.result, state);
  state.ID = id;
  Store(state, resp.state, resp.diagnostics);
}

// Every configurable attribute forces replacement, so there is nothing to send
// and no client is needed: the state, which starts as the prior one, stays.
void SshResource::Update(const tfplugin::CallContext&, const tfplugin::UpdateRequest& req,
                         tfplugin::UpdateResponse& resp) {
  // The model is not used further; reading it ends the update with a diagnostic when the prior
  // state does not fit.
  sshResModel prior;
  ReadInput(req.state, prior, resp.diagnostics);
  if (resp.diagnostics.HasError()) return;
  resp.state.KeepPlannedValues(req.plan);
}

void SshResource::Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
                         tfplugin::DeleteResponse& resp) {
  sshResModel state;
  if (!Begin(req.state, state, resp.diagnostics)) return;
  // A key that is already gone (404) counts as deleted.
  Deleted(sdk().SshAPI.DeleteSSHKey(RequestContext(ctx), state.ID.ValueString()).Execute(), resp.diagnostics);
}

std::unique_ptr<tfplugin::Resource> NewSshResource() { return std::make_unique<SshResource>(); }

}  // namespace zoderavi::provider
