#include "internal/provider/datasource_servers.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/tfplugin/validators.h"
#include "zoderavi/api/api_servers.h"

namespace zoderavi::provider {
namespace {

// One item of the list: each present field as received, each absent one null.
Error FillItem(const DtoServerResponse& s, serverItem& it) {
  internal::MapRecord(internal::ServerRecord::kRows, s, it);
  std::string raw;
  raw.reserve(512);  // most records fit: the text is not copied as it grows
  if (Error err = s.AppendJSON(raw)) return err;
  it.Raw = tfplugin::String::Known(std::move(raw));
  return Error();
}

}  // namespace

namespace internal {

std::vector<tfplugin::Attribute> ServerFilterAttributes() {
  using tfplugin::StringAttribute;
  return {
      StringAttribute("status")
          .Optional()
          .Describe("Filter by status (pending|provisioning|ready|failed).")
          .Validate(tfplugin::validators::OneOf({"pending", "provisioning", "ready", "failed"})),
      StringAttribute("role").Optional().Describe("Filter by role."),
  };
}

ApiListServersRequest FilteredServers(const APIClient& client, Context ctx, const serverFilters& filters) {
  auto call = client.ServersAPI.ListServers(std::move(ctx));
  if (filters.Status.IsKnown()) call = call.Status(filters.Status.ValueString());
  if (filters.Role.IsKnown()) call = call.Role(filters.Role.ValueString());
  return call;
}

}  // namespace internal

void ServersDataSource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  resp.type_name = req.provider_type_name + "_servers";
}

void ServersDataSource::Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  tfplugin::Schema s;
  s.description = "List servers for the organization (org-scoped).";
  s.attributes = internal::ServerFilterAttributes();
  s.attributes.push_back(tfplugin::ListNestedAttribute("items", internal::ItemAttributes(internal::ServerRecord::kRows))
                             .Computed()
                             .Describe("Servers returned by the API."));
  resp.schema = std::move(s);
}

void ServersDataSource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                                  tfplugin::ConfigureResponse& resp) {
  ConfigureFrom(req, resp.diagnostics);
}

void ServersDataSource::Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
                             tfplugin::DataSourceReadResponse& resp) {
  if (!Guard(resp.diagnostics)) return;

  serversDSModel cfg;
  resp.diagnostics.Append(req.config.Get(cfg));
  if (resp.diagnostics.HasError()) return;

  auto res = internal::FilteredServers(sdk(), RequestContext(ctx), {cfg.Status, cfg.Role}).Execute();
  if (res.error) {
    resp.diagnostics.AddError("List servers failed", FailureDetail(res.error, res.response, true));
    return;
  }

  // Once decoded, the answer's bytes are not needed: a long list is not held
  // twice while its state is written.
  res.response.reset();

  serversDSModel out;
  out.Status = cfg.Status;
  out.Role = cfg.Role;
  Error failure;
  out.Items = internal::ItemsOf<serverItem>(res.result, FillItem, failure);
  resp.diagnostics.Append(resp.state.Set(out));
  if (failure) resp.diagnostics.AddError("List servers failed", failure.message());
}

std::unique_ptr<tfplugin::DataSource> NewServersDataSource() { return std::make_unique<ServersDataSource>(); }

}  // namespace zoderavi::provider
