#include "internal/provider/ephemeral_ssh_key_private.h"

#include "internal/provider/record_values.h"
#include "internal/tfplugin/validators.h"

namespace zoderavi::provider {
namespace {

// A success answer that could not be read may still hold the revealed key, so
// its body never goes into a diagnostic; the service's refusals keep theirs.
HttpResponsePtr withheldBody(const HttpResponsePtr& response) {
  if (response == nullptr || response->status_code >= 300) return response;
  auto withheld = std::make_shared<HttpResponse>(*response);
  withheld->body = "[withheld: it may hold the private key]";
  return withheld;
}

}  // namespace

void SshKeyPrivateEphemeralResource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  resp.type_name = req.provider_type_name + "_ssh_key_private";
}

void SshKeyPrivateEphemeralResource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  using tfplugin::StringAttribute;
  namespace v = tfplugin::validators;
  resp.schema.description =
      "The private key of an SSH key pair that the service generated, revealed for the duration of one plan or "
      "apply. It is never written to a plan or state file.";
  // The id must match the shared UUID pattern, which accepts a version digit from 1 to 5 and 8, 9,
  // a or b at the start of the fourth group. Sensitive() marks the private key alone.
  resp.schema.attributes = {
      StringAttribute("id")
          .Required()
          .Describe("SSH key ID (UUID)")
          .Validate(v::RegexMatches(uuidRxShared(), "must be a valid UUID")),
      StringAttribute("name").Computed().Describe("Display name"),
      StringAttribute("public_key").Computed().Describe("OpenSSH authorized key"),
      StringAttribute("fingerprint").Computed().Describe("SHA256 fingerprint"),
      StringAttribute("private_key_pem").Computed().Sensitive().Describe("Private key PEM"),
  };
}

void SshKeyPrivateEphemeralResource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                                               tfplugin::ConfigureResponse& resp) {
  ConfigureFrom(req, resp.diagnostics);
}

void SshKeyPrivateEphemeralResource::Open(const tfplugin::CallContext& ctx, const tfplugin::OpenRequest& req,
                                          tfplugin::OpenResponse& resp) {
  if (!Guard(resp.diagnostics)) return;
  sshKeyPrivateEphModel model;
  resp.diagnostics.Append(req.config.Get(model));
  if (resp.diagnostics.HasError()) return;

  // The one caller that asks the service to reveal a private key.
  auto r = sdk().SshAPI.GetSSHKey(RequestContext(ctx), model.ID.ValueString()).Reveal(true).Execute();
  if (r.error) {
    resp.diagnostics.AddError("Read ssh key failed", FailureDetail(r.error, withheldBody(r.response)));
    return;
  }
  if (!r.result) {
    internal::AddNoRecord(resp.diagnostics, "Read ssh key failed", "ssh key");
    return;
  }
  const DtoSshRevealResponse& key = *r.result;
  auto [pem, hasPem] = key.GetPrivateKeyOk();
  if (!hasPem || pem == nullptr || pem->empty()) {
    // An empty key would look like success to whatever consumes it.
    resp.diagnostics.AddError("Read ssh key failed",
                              "the service's answer for ssh key " + model.ID.ValueString() + " carries no private key");
    return;
  }
  model.Name = internal::StringFromOk(key.GetNameOk());
  model.PublicKey = internal::StringFromOk(key.GetPublicKeyOk());
  model.Fingerprint = internal::StringFromOk(key.GetFingerprintOk());
  model.PrivateKeyPEM = tfplugin::String::Known(*pem);
  resp.diagnostics.Append(resp.result.Set(model));
}

std::unique_ptr<tfplugin::EphemeralResource> NewSshKeyPrivateEphemeralResource() {
  return std::make_unique<SshKeyPrivateEphemeralResource>();
}

}  // namespace zoderavi::provider
