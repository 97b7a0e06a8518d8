// zoderavi_servers: the servers of the organisation, optionally narrowed by
// status and role (the service does the narrowing).
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include "internal/provider/frame.h"
#include "internal/provider/server_record.h"
#include "internal/provider/service_datasource.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/api/api_servers.h"

namespace zoderavi::provider {
namespace internal {

// The filters of zoderavi_servers, which the list resource zoderavi_server
// takes too: their attributes, their model, and the list request they narrow.
struct serverFilters {
  tfplugin::String Status;
  tfplugin::String Role;

  static constexpr auto Fields() {
    return std::make_tuple(tfplugin::Field("status", &serverFilters::Status),
                           tfplugin::Field("role", &serverFilters::Role));
  }
};
std::vector<tfplugin::Attribute> ServerFilterAttributes();
// Each known filter goes out exactly as configured; the service decides what matches.
ApiListServersRequest FilteredServers(const APIClient& client, Context ctx, const serverFilters& filters);

}  // namespace internal

// Used twice in Read: one instance receives the configuration, a second one carries the filters
// and the list into state.
struct serversDSModel {
  tfplugin::String Status;
  tfplugin::String Role;
  // Computed by the provider: Read builds it from the answer and takes nothing from the configured
  // value.
  tfplugin::List<serverItem> Items;

  static constexpr auto Fields() {
    return std::make_tuple(tfplugin::Field("status", &serversDSModel::Status),
                           tfplugin::Field("role", &serversDSModel::Role),
                           tfplugin::Field("items", &serversDSModel::Items));
  }
};

namespace internal {

struct ServersKind {
  using Model = serversDSModel;
  using Item = serverItem;
  static constexpr auto kItems = &Model::Items;
  static constexpr const char* kSuffix = "_servers";
  static constexpr const char* kSummary = "List servers failed";
  static tfplugin::Schema Schema();
  static ApiResult<std::vector<DtoServerResponse>> List(const APIClient& c, Context ctx, const Model& config);
  static void MapItem(const DtoServerResponse& record, Item& item);
};

}  // namespace internal

class ServersDataSource final : public internal::ServiceDataSource<internal::ServersKind> {};

std::unique_ptr<tfplugin::DataSource> NewServersDataSource();

}  // namespace zoderavi::provider
