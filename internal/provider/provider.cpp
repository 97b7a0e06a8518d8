/*
 * Describes the provider to the host and turns its configuration into the client that the object
 * types share. Configure reads the model, installs a mask for diagnostics, logs the settings,
 * checks the address and then makes the client. Each step that can fail adds to the response's
 * diagnostics, and an error there ends the call before the client is handed out. The remaining
 * methods return fixed lists of factories and do not depend on Configure.
 */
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
#include "internal/provider/list_resources.h"
#include "internal/provider/log_redact.h"
#include "internal/provider/resource_annotation.h"
#include "internal/provider/resource_label.h"
#include "internal/provider/resource_server.h"
#include "internal/provider/resource_ssh_key.h"
#include "internal/provider/resource_taint.h"
#include "internal/tfplugin/log.h"

namespace zoderavi::provider {
namespace {

// Where the provider sends its requests and which credentials it has; never
// the credentials themselves.
void LogConfiguration(const providerModel& model, const LogRedactor& redact) {
  namespace log = tfplugin::log;
  // Leaves before the address is parsed and masked, so this costs next to nothing when debug
  // logging is off.
  if (!log::Enabled(log::Level::kDebug)) return;
  auto [url, parse_error] = Url::Parse(strOrEmpty(model.Addr));
  // An address that does not parse has no Url to redact, so its raw text is used; either form then
  // passes through the log's masking.
  const std::string addr = redact.Text(parse_error ? strOrEmpty(model.Addr) : url.Redacted());
  // Kept in a local, like addr, because the log fields below take only a view of the text, which
  // must live until Write returns.
  const std::string org_id = strOrEmpty(model.OrgID);
  log::Write(log::Level::kDebug, "provider", "Configuring the provider",
             {{"addr", std::string_view(addr)},
              {"bearer_set", !strOrEmpty(model.Bearer).empty()},
              {"api_key_set", !strOrEmpty(model.APIKey).empty()},
              {"org_key_set", !strOrEmpty(model.OrgKey).empty()},
              {"org_secret_set", !strOrEmpty(model.OrgSecret).empty()},
              {"org_id", std::string_view(org_id)}});
}

}  // namespace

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
  // Appended before the check, so that warnings from reading reach the host even when there is no
  // error.
  resp.diagnostics.Append(readDiags);
  if (resp.diagnostics.HasError()) return;

  // Diagnostics get the log's masking: a service (or a proxy before it) may
  // quote the credentials it was sent, and the host prints what it receives.
  auto redact = std::make_shared<const LogRedactor>(credentialsOf(model));
  // The lambda holds a share of the redactor, which therefore lives as long as the mask does,
  // beyond this call. It is set ahead of the address and client checks so that their early returns
  // already carry it.
  resp.diagnostic_mask = [redact](std::string_view text) { return redact->Text(text); };

  // Comes before the address check, so a rejected address still shows in the debug log.
  LogConfiguration(model, *redact);
  resp.diagnostics.Append(addrErrors(model));
  if (resp.diagnostics.HasError()) return;
  // Reached only with an address that passed, so a configuration with a wrong address reports its
  // errors without these warnings.
  resp.diagnostics.Append(configWarnings(model));
  auto [client, clientDiags] = NewClient(model, providerUserAgent(req.terraform_version));
  resp.diagnostics.Append(clientDiags);
  if (resp.diagnostics.HasError()) return;

  // One handle for every object type of this provider instance.
  resp.data_source_data = std::any(client);
  // Each std::any holds its own copy of the same handle, and a reader must cast to exactly the
  // type of `client`. A failed configuration returns earlier and sets none of the three.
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

std::vector<tfplugin::ListResourceFactory> ZoderaviProvider::ListResources() {
  return {NewSshKeyListResource, NewServerListResource, NewTaintListResource, NewLabelListResource,
          NewAnnotationListResource};
}

std::unique_ptr<tfplugin::Provider> New() { return std::make_unique<ZoderaviProvider>(); }

}  // namespace zoderavi::provider
