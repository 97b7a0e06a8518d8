// zoderavi_ssh_keys: the organisation's SSH keys (public data only), filtered here.
#pragma once

#include <memory>
#include <tuple>

#include "internal/provider/frame.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider {

// One element of the keys list. It holds the public half and descriptive data; the private key is
// read through the ephemeral resource instead.
struct sshItem {
  tfplugin::String ID;
  tfplugin::String Name;
  tfplugin::String PublicKey;
  tfplugin::String Fingerprint;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;

  // Links attribute names to members, for example "public_key" to PublicKey. Renaming an attribute
  // means changing both this table and the schema in step.
  static constexpr auto Fields() {
    using M = sshItem;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("name", &M::Name),
                           tfplugin::Field("public_key", &M::PublicKey),
                           tfplugin::Field("fingerprint", &M::Fingerprint),
                           tfplugin::Field("created_at", &M::CreatedAt), tfplugin::Field("updated_at", &M::UpdatedAt));
  }
};

// Shape of the configuration and of the state: Read decodes the two filters from one instance and
// fills another for the result.
struct sshDSModel {
  tfplugin::String NameContains;
  tfplugin::String Fingerprint;
  // Holds just the keys that passed the filters, so it can be empty although the organisation has
  // keys.
  tfplugin::List<sshItem> Keys;

  static constexpr auto Fields() {
    using M = sshDSModel;
    return std::make_tuple(tfplugin::Field("name_contains", &M::NameContains),
                           tfplugin::Field("fingerprint", &M::Fingerprint), tfplugin::Field("keys", &M::Keys));
  }
};

// Inherits the client handling privately from ObjectFrame; Configure must have run with provider
// data before Read gets past Guard.
class SshDataSource : public tfplugin::DataSource, public tfplugin::DataSourceWithConfigure, private ObjectFrame {
 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override;
  void Schema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  void Configure(const tfplugin::CallContext& ctx, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override;
  void Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
            tfplugin::DataSourceReadResponse& resp) override;
};

std::unique_ptr<tfplugin::DataSource> NewSshDataSource();

}  // namespace zoderavi::provider
