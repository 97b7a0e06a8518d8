// The service's records as Terraform values: one mapping per kind of record,
// shared by the resource's state and the data source's items, whose models
// have the same field names. A present field becomes a known string with
// exactly the text received, an absent one null; "raw" is the caller's.
#pragma once

#include "internal/provider/record_values.h"
#include "zoderavi/model/model_dto_server_response.h"
#include "zoderavi/model/model_dto_ssh_response.h"
#include "zoderavi/model/model_dto_ssh_reveal_response.h"
#include "zoderavi/model/model_dto_taint_response.h"

namespace zoderavi::provider::internal {

// serverResModel and serverItem: the eleven attributes of a server.
template <class M>
void MapServerRecord(const DtoServerResponse& record, M& model) {
  model.ID = StringFromOk(record.GetIdOk());
  model.OrganizationID = StringFromOk(record.GetOrganizationIdOk());
  model.Hostname = StringFromOk(record.GetHostnameOk());
  model.PrivateIPAddress = StringFromOk(record.GetPrivateIpAddressOk());
  model.PublicIPAddress = StringFromOk(record.GetPublicIpAddressOk());
  model.Role = StringFromOk(record.GetRoleOk());
  model.SSHKeyID = StringFromOk(record.GetSshKeyIdOk());
  model.SSHUser = StringFromOk(record.GetSshUserOk());
  model.Status = StringFromOk(record.GetStatusOk());
  model.CreatedAt = StringFromOk(record.GetCreatedAtOk());
  model.UpdatedAt = StringFromOk(record.GetUpdatedAtOk());
}

// Labels and annotations (DtoLabelResponse, DtoAnnotationResponse), as
// keyValueResModel and keyValueItem: six attributes.
template <class Record, class M>
void MapKeyValueRecord(const Record& record, M& model) {
  model.ID = StringFromOk(record.GetIdOk());
  model.OrganizationID = StringFromOk(record.GetOrganizationIdOk());
  model.Key = StringFromOk(record.GetKeyOk());
  model.Value = StringFromOk(record.GetValueOk());
  model.CreatedAt = StringFromOk(record.GetCreatedAtOk());
  model.UpdatedAt = StringFromOk(record.GetUpdatedAtOk());
}

// taintResModel and taintItem: the key/value attributes and the effect, stored
// as received (the resource's three-value rule is for what the user configures).
template <class M>
void MapTaintRecord(const DtoTaintResponse& record, M& model) {
  MapKeyValueRecord(record, model);
  model.Effect = StringFromOk(record.GetEffectOk());
}

// The comment an authorized key carries after its type and key ("ssh-ed25519
// AAAA... deploy@example.com"), which is the comment the key was made with:
// null without a key, empty when the key has none.
tfplugin::String CommentOfPublicKey(const tfplugin::String& public_key);

// An SSH key (DtoSshResponse, DtoSshRevealResponse) as sshResModel and
// sshKeyItem: the five attributes every answer gives; the id is the caller's
// (a read keeps the state's).
template <class Record, class M>
void MapSshKeyRecord(const Record& record, M& model) {
  model.Name = StringFromOk(record.GetNameOk());
  model.PublicKey = StringFromOk(record.GetPublicKeyOk());
  model.Fingerprint = StringFromOk(record.GetFingerprintOk());
  model.CreatedAt = StringFromOk(record.GetCreatedAtOk());
  model.UpdatedAt = StringFromOk(record.GetUpdatedAtOk());
}

}  // namespace zoderavi::provider::internal
