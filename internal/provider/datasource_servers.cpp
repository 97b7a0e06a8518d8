/*
 * Provides the schema, the request and the item mapping for listing servers. The filter attributes
 * and the filtered request are separate functions, so another caller can offer the same filters
 * without this data source's model. ServersKind builds on both: its schema puts the computed items
 * after the filters, and its List copies the configured filters into the request and executes it.
 */
#include "internal/provider/datasource_servers.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/tfplugin/validators.h"
#include "zoderavi/api/api_servers.h"

namespace zoderavi::provider {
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
  // A null or unknown filter is left out of the request altogether, whereas a known empty one is
  // still sent. Each setter's result is assigned back to keep the narrowed request.
  if (filters.Status.IsKnown()) call = call.Status(filters.Status.ValueString());
  if (filters.Role.IsKnown()) call = call.Role(filters.Role.ValueString());
  return call;
}

tfplugin::Schema ServersKind::Schema() {
  tfplugin::Schema s;
  s.description = "List servers for the organization (org-scoped).";
  s.attributes = ServerFilterAttributes();
  s.attributes.push_back(tfplugin::ListNestedAttribute("items", ItemAttributes(ServerRecord::kRows))
                             .Computed()
                             .Describe("Servers returned by the API."));
  return s;
}

ApiResult<std::vector<DtoServerResponse>> ServersKind::List(const APIClient& c, Context ctx, const Model& config) {
  // The braces fill serverFilters by position, and both fields have the same type, so swapping
  // them would compile and filter by the wrong values.
  return FilteredServers(c, std::move(ctx), {config.Status, config.Role}).Execute();
}

void ServersKind::MapItem(const DtoServerResponse& record, Item& item) { MapRecord(ServerRecord::kRows, record, item); }

}  // namespace internal

std::unique_ptr<tfplugin::DataSource> NewServersDataSource() { return std::make_unique<ServersDataSource>(); }

}  // namespace zoderavi::provider
