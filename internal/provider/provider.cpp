#include "internal/provider/provider.h"

#include <any>
#include <memory>

#include "internal/provider/client.h"
#include "internal/provider/config.h"
#include "internal/provider/datasource_annotations.h"
#include "internal/provider/datasource_labels.h"
#include "internal/provider/datasource_servers.h"
#include "internal/provider/datasource_ssh_keys.h"
#include "internal/provider/datasource_taints.h"
#include "internal/provider/ephemeral_ssh_key_private.h"
#include "internal/provider/frame.h"
#include "internal/provider/resource_annotation.h"
#include "internal/provider/resource_label.h"
#include "internal/provider/resource_server.h"
#include "internal/provider/resource_ssh_key.h"
#include "internal/provider/resource_taint.h"

namespace zoderavi::provider {

void ZoderaviProvider::Metadata(const tfplugin::CallContext&, tfplugin::ProviderMetadataResponse& resp) {
  resp.type_name = kProviderTypeName;
  resp.version = version;
}

void ZoderaviProvider::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  resp.schema = providerConfigSchema();
}

void ZoderaviProvider::Configure(const tfplugin::CallContext&, const tfplugin::ProviderConfigureRequest& req,
                                 tfplugin::ProviderConfigureResponse& resp) {
  auto [model, readDiags] = readConfig(req.config);
  resp.diagnostics.Append(readDiags);
  if (resp.diagnostics.HasError()) return;

  auto [client, clientDiags] = NewClient(model);
  resp.diagnostics.Append(clientDiags);
  if (resp.diagnostics.HasError()) return;

  // One handle for every object type of this provider instance.
  resp.data_source_data = std::any(client);
  resp.resource_data = std::any(client);
  resp.ephemeral_resource_data = std::any(client);
}

// The order of both lists is what the host sees; keep it.
std::vector<tfplugin::ResourceFactory> ZoderaviProvider::Resources() {
  return {
      NewSshResource, NewServerResource, NewTaintResource, NewLabelResource, NewAnnotationResource,
  };
}

std::vector<tfplugin::DataSourceFactory> ZoderaviProvider::DataSources() {
  return {
      NewSshDataSource, NewServersDataSource, NewTaintsDataSource, NewLabelsDataSource, NewAnnotationsDataSource,
  };
}

std::vector<tfplugin::EphemeralResourceFactory> ZoderaviProvider::EphemeralResources() {
  return {NewSshKeyPrivateEphemeralResource};
}

std::unique_ptr<tfplugin::Provider> New() { return std::make_unique<ZoderaviProvider>(); }

}  // namespace zoderavi::provider
