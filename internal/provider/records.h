// An SSH key's record as Terraform values, shared by the resource's state and
// the data source's items, whose models have the same field names. A present
// field becomes a known string with exactly the text received, an absent one
// null. (The other records have their tables: server_record.h,
// key_value_record.h, taint_record.h.)
#pragma once

#include "internal/provider/record_values.h"
#include "zoderavi/model/model_dto_ssh_response.h"
#include "zoderavi/model/model_dto_ssh_reveal_response.h"

namespace zoderavi::provider::internal {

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
