// A server (DtoServerResponse) as Terraform attributes: the model of the
// zoderavi_server resource, which is also the item of zoderavi_servers and
// what the list resource zoderavi_server shows, and the one table its schema,
// items, field binding and mapping come from (record_table.h).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/provider/record_table.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_server_response.h"

namespace zoderavi::provider {

struct serverResModel {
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

  static constexpr auto Fields();
};
using serverItem = serverResModel;

namespace internal {

// Role and public address go out normalised, so the service holds the normal
// form; a spelling with the same normal form says nothing new.
bool SameRole(std::string_view a, std::string_view b);
bool SameAddress(std::string_view a, std::string_view b);
bool SameStatus(std::string_view a, std::string_view b);
// A configured empty status asks for none in particular: whatever the service
// holds satisfies it.
bool StatusSatisfied(std::string_view configured, std::string_view prior);
tfplugin::ValidatorPtr SshKeyIDIsUUID();
tfplugin::ValidatorPtr StatusIsOneOfFive();

struct ServerRecord {
  using M = serverResModel;
  using R = DtoServerResponse;
  using ServerRow = RecordRow<M, R>;
  static constexpr std::array kRows = {
      ServerRow("id", &M::ID, &R::GetIdOk)
          .Computed()
          .KeepState()
          .Describe("Server ID (UUID).")
          .ItemDescribe("Server ID (UUID)."),
      // An update changes neither: the plan shows them as they are.
      ServerRow("organization_id", &M::OrganizationID, &R::GetOrganizationIdOk).Computed().KeepState(),
      ServerRow("created_at", &M::CreatedAt, &R::GetCreatedAtOk).Computed().KeepState().ItemDescribe("RFC3339, UTC."),
      ServerRow("updated_at", &M::UpdatedAt, &R::GetUpdatedAtOk).Computed().ItemDescribe("RFC3339, UTC."),
      ServerRow("hostname", &M::Hostname, &R::GetHostnameOk).Required().Describe("Hostname."),
      ServerRow("private_ip_address", &M::PrivateIPAddress, &R::GetPrivateIpAddressOk)
          .Required()
          .Describe("Private IP address (required)."),
      // Computed as well: an address removed from the configuration stays at the
      // service (nothing is sent for it), so the state keeps it too.
      ServerRow("public_ip_address", &M::PublicIPAddress, &R::GetPublicIpAddressOk)
          .Optional()
          .Computed()
          .KeepState()
          .Describe("Public IP address (required when role = bastion).")
          .Equivalent(SameAddress),
      ServerRow("role", &M::Role, &R::GetRoleOk)
          .Required()
          .Describe("Server role (e.g., agent/manager/bastion). Lowercased by the provider.")
          .Equivalent(SameRole),
      ServerRow("ssh_key_id", &M::SSHKeyID, &R::GetSshKeyIdOk)
          .Required()
          .Describe("SSH key ID (UUID) that belongs to the org.")
          .Validate(SshKeyIDIsUUID)
          .Equivalent(SameID),
      ServerRow("ssh_user", &M::SSHUser, &R::GetSshUserOk).Required().Describe("SSH username (required)."),
      // Not configured, an update leaves it to the service: the plan keeps it.
      ServerRow("status", &M::Status, &R::GetStatusOk)
          .Optional()
          .Computed()
          .KeepState()
          .Describe("Status (pending|provisioning|ready|failed). Lowercased by the provider.")
          .Validate(StatusIsOneOfFive)
          .Equivalent(StatusSatisfied),
      ServerRow("raw", &M::Raw)
          .Computed()
          .Describe("Full server JSON from API.")
          .ItemDescribe("Full JSON for the item."),
  };
};

}  // namespace internal

constexpr auto serverResModel::Fields() { return internal::FieldsOf<internal::ServerRecord::kRows>(); }

}  // namespace zoderavi::provider
