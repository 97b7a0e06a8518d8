// zoderavi_ssh_key_private: the private half of a key pair, revealed for one
// plan or apply and never stored.
#pragma once

#include <memory>
#include <tuple>

#include "internal/provider/frame.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

struct sshKeyPrivateEphModel {
  tfplugin::String ID;
  tfplugin::String Name;
  tfplugin::String PublicKey;
  tfplugin::String Fingerprint;
  tfplugin::String PrivateKeyPEM;

  static constexpr auto Fields() {
    using M = sshKeyPrivateEphModel;
    return std::make_tuple(
        tfplugin::Field("id", &M::ID), tfplugin::Field("name", &M::Name), tfplugin::Field("public_key", &M::PublicKey),
        tfplugin::Field("fingerprint", &M::Fingerprint), tfplugin::Field("private_key_pem", &M::PrivateKeyPEM));
  }
};

// Renew and Close have nothing to do: the service hands out no lease.
class SshKeyPrivateEphemeralResource : public tfplugin::EphemeralResource,
                                       public tfplugin::EphemeralResourceWithConfigure,
                                       private ObjectFrame {
 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override;
  void Schema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  void Configure(const tfplugin::CallContext& ctx, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override;
  void Open(const tfplugin::CallContext& ctx, const tfplugin::OpenRequest& req, tfplugin::OpenResponse& resp) override;
};

std::unique_ptr<tfplugin::EphemeralResource> NewSshKeyPrivateEphemeralResource();

}  // namespace zoderavi::provider
