#include "internal/provider/datasource_ssh_keys.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "internal/provider/records.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::provider {
namespace internal {

std::vector<tfplugin::Attribute> SshKeyFilterAttributes() {
  using tfplugin::StringAttribute;
  return {
      StringAttribute("name_contains").Optional().Describe("Filter by substring of name (client-side)."),
      StringAttribute("fingerprint").Optional().Describe("Filter by exact fingerprint (client-side)."),
  };
}

SshKeyFilter::SshKeyFilter(const sshKeyFilters& filters)
    : needle_(LowerAscii(filters.NameContains.ValueString())), fingerprint_(filters.Fingerprint.ValueString()) {}

bool SshKeyFilter::Keeps(const DtoSshResponse& key) const {
  if (!needle_.empty() && LowerAscii(key.GetName()).find(needle_) == std::string::npos) return false;
  if (!fingerprint_.empty()) {
    auto [fingerprint, present] = key.GetFingerprintOk();
    if (!present || fingerprint == nullptr || *fingerprint != fingerprint_) return false;
  }
  return true;
}

}  // namespace internal

void SshDataSource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  resp.type_name = req.provider_type_name + "_ssh_keys";
}

void SshDataSource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  using tfplugin::StringAttribute;
  resp.schema.attributes = internal::SshKeyFilterAttributes();
  resp.schema.attributes.push_back(tfplugin::ListNestedAttribute("keys",
                                                                 {
                                                                     StringAttribute("id").Computed(),
                                                                     StringAttribute("name").Computed(),
                                                                     StringAttribute("public_key").Computed(),
                                                                     StringAttribute("fingerprint").Computed(),
                                                                     StringAttribute("created_at").Computed(),
                                                                     StringAttribute("updated_at").Computed(),
                                                                 })
                                       .Computed()
                                       .Describe("SSH keys"));
}

void SshDataSource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                              tfplugin::ConfigureResponse& resp) {
  ConfigureFrom(req, resp.diagnostics);
}

void SshDataSource::Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
                         tfplugin::DataSourceReadResponse& resp) {
  if (!Guard(resp.diagnostics)) return;
  sshDSModel config;
  resp.diagnostics.Append(req.config.Get(config));
  if (resp.diagnostics.HasError()) return;

  auto r = sdk().SshAPI.ListPublicSshKeys(RequestContext(ctx)).Execute();
  if (r.error) {
    resp.diagnostics.AddError("List ssh keys failed", FailureDetail(r.error, r.response, true));
    return;
  }

  // Both filters apply here; the service is always asked for every key.
  const internal::SshKeyFilter filter({config.NameContains, config.Fingerprint});
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < r.result.size(); ++i) {
    if (filter.Keeps(r.result[i])) kept.push_back(i);
  }
  r.response.reset();  // the answer's bytes are not needed once decoded

  sshDSModel state;
  state.NameContains = config.NameContains;
  state.Fingerprint = config.Fingerprint;
  Error failure;
  state.Keys = internal::ItemsOf<sshItem>(
      r.result, std::move(kept),
      [](const DtoSshResponse& key, sshItem& item) {
        item.ID = internal::StringFromOk(key.GetIdOk());
        internal::MapSshKeyRecord(key, item);
        return Error();
      },
      failure);
  resp.diagnostics.Append(resp.state.Set(state));
}

std::unique_ptr<tfplugin::DataSource> NewSshDataSource() { return std::make_unique<SshDataSource>(); }

}  // namespace zoderavi::provider
