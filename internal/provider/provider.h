// The provider type that the host sees first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/tfplugin/provider.h"

namespace zoderavi::provider {

class ZoderaviProvider : public tfplugin::Provider,
                         public tfplugin::ProviderWithEphemeralResources,
                         public tfplugin::ProviderWithListResources {
 public:
  void Metadata(const tfplugin::CallContext& ctx, tfplugin::ProviderMetadataResponse& resp) override;
  void Schema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  void Configure(const tfplugin::CallContext& ctx, const tfplugin::ProviderConfigureRequest& req,
                 tfplugin::ProviderConfigureResponse& resp) override;
  std::vector<tfplugin::ResourceFactory> Resources() override;
  std::vector<tfplugin::DataSourceFactory> DataSources() override;
  std::vector<tfplugin::EphemeralResourceFactory> EphemeralResources() override;
  // One per managed type, of the same name, for `terraform query`.
  std::vector<tfplugin::ListResourceFactory> ListResources() override;

 private:
  std::string version;  // left empty by New
};

// The factory handed to the serving framework: a fresh instance each call.
std::unique_ptr<tfplugin::Provider> New();

}  // namespace zoderavi::provider
