#include "internal/provider/datasource_servers.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/provider/records.h"
#include "internal/tfplugin/validators.h"
#include "zoderavi/api/api_servers.h"

namespace zoderavi::provider {
namespace {

// One item of the list: each present field as received, each absent one null.
std::pair<serverItem, Error> ItemOf(const DtoServerResponse& s) {
  serverItem it;
  internal::MapServerRecord(s, it);
  auto [raw, err] = s.MarshalJSON();
  if (err) return {std::move(it), err};
  it.Raw = tfplugin::String::Known(std::move(raw));
  return {std::move(it), Error()};
}

}  // namespace

void ServersDataSource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  resp.type_name = req.provider_type_name + "_servers";
}

void ServersDataSource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  using tfplugin::StringAttribute;
  tfplugin::Schema s;
  s.description = "List servers for the organization (org-scoped).";
  s.attributes = {
      StringAttribute("status")
          .Optional()
          .Describe("Filter by status (pending|provisioning|ready|failed).")
          .Validate(tfplugin::validators::OneOf({"pending", "provisioning", "ready", "failed"})),
      StringAttribute("role").Optional().Describe("Filter by role."),
      tfplugin::ListNestedAttribute("items",
                                    {
                                        StringAttribute("id").Computed().Describe("Server ID (UUID)."),
                                        StringAttribute("organization_id").Computed(),
                                        StringAttribute("created_at").Computed().Describe("RFC3339, UTC."),
                                        StringAttribute("updated_at").Computed().Describe("RFC3339, UTC."),
                                        StringAttribute("hostname").Computed(),
                                        StringAttribute("private_ip_address").Computed(),
                                        StringAttribute("public_ip_address").Computed(),
                                        StringAttribute("role").Computed(),
                                        StringAttribute("ssh_key_id").Computed(),
                                        StringAttribute("ssh_user").Computed(),
                                        StringAttribute("status").Computed(),
                                        StringAttribute("raw").Computed().Describe("Full JSON for the item."),
                                    })
          .Computed()
          .Describe("Servers returned by the API."),
  };
  resp.schema = std::move(s);
}

void ServersDataSource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                                  tfplugin::ConfigureResponse&) {
  ConfigureFrom(req);
}

void ServersDataSource::Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
                             tfplugin::DataSourceReadResponse& resp) {
  if (!Guard(resp.diagnostics)) return;

  serversDSModel cfg;
  resp.diagnostics.Append(req.config.Get(cfg));
  if (resp.diagnostics.HasError()) return;

  // Filters go out exactly as configured; the service decides what matches.
  auto call = sdk().ServersAPI.ListServers(RequestContext(ctx));
  if (cfg.Status.IsKnown()) call = call.Status(cfg.Status.ValueString());
  if (cfg.Role.IsKnown()) call = call.Role(cfg.Role.ValueString());
  auto res = call.Execute();
  if (res.error) {
    resp.diagnostics.AddError("List servers failed", httpErr(res.error, res.response));
    return;
  }

  std::vector<serverItem> items;
  items.reserve(res.result.size());
  for (const auto& server : res.result) {
    auto [item, err] = ItemOf(server);
    if (err) {
      resp.diagnostics.AddError("List servers failed", err.message());
      return;
    }
    items.push_back(std::move(item));
  }

  serversDSModel out;
  out.Status = cfg.Status;
  out.Role = cfg.Role;
  out.Items = tfplugin::List<serverItem>::Known(std::move(items));
  resp.diagnostics.Append(resp.state.Set(out));
}

std::unique_ptr<tfplugin::DataSource> NewServersDataSource() { return std::make_unique<ServersDataSource>(); }

}  // namespace zoderavi::provider
