// zoderavi_servers: the servers of the organisation, optionally narrowed by
// status and role (the service does the narrowing).
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include "internal/provider/frame.h"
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

struct serverItem {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Hostname;
  tfplugin::String PrivateIPAddress;
  tfplugin::String PublicIPAddress;
  tfplugin::String Role;
  tfplugin::String SSHKeyID;
  tfplugin::String SSHUser;
  tfplugin::String Status;
  tfplugin::String Raw;

  static constexpr auto Fields() {
    return std::make_tuple(
        tfplugin::Field("id", &serverItem::ID), tfplugin::Field("organization_id", &serverItem::OrganizationID),
        tfplugin::Field("created_at", &serverItem::CreatedAt), tfplugin::Field("updated_at", &serverItem::UpdatedAt),
        tfplugin::Field("hostname", &serverItem::Hostname),
        tfplugin::Field("private_ip_address", &serverItem::PrivateIPAddress),
        tfplugin::Field("public_ip_address", &serverItem::PublicIPAddress), tfplugin::Field("role", &serverItem::Role),
        tfplugin::Field("ssh_key_id", &serverItem::SSHKeyID), tfplugin::Field("ssh_user", &serverItem::SSHUser),
        tfplugin::Field("status", &serverItem::Status), tfplugin::Field("raw", &serverItem::Raw));
  }
};

struct serversDSModel {
  tfplugin::String Status;
  tfplugin::String Role;
  tfplugin::List<serverItem> Items;

  static constexpr auto Fields() {
    return std::make_tuple(tfplugin::Field("status", &serversDSModel::Status),
                           tfplugin::Field("role", &serversDSModel::Role),
                           tfplugin::Field("items", &serversDSModel::Items));
  }
};

class ServersDataSource : public tfplugin::DataSource, public tfplugin::DataSourceWithConfigure, private ObjectFrame {
 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override;
  void Schema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  void Configure(const tfplugin::CallContext& ctx, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override;
  void Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
            tfplugin::DataSourceReadResponse& resp) override;
};

std::unique_ptr<tfplugin::DataSource> NewServersDataSource();

}  // namespace zoderavi::provider
