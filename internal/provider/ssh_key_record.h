// An SSH key (DtoSshResponse, DtoSshRevealResponse) as Terraform attributes:
// the model of the zoderavi_ssh_key resource, which is also what the list
// resource zoderavi_ssh_key shows, the model of an item of zoderavi_ssh_keys,
// and the one table their schemas, field binding and mapping come from
// (record_table.h).
#pragma once

#include <array>

#include "internal/provider/record_table.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_ssh_response.h"

namespace zoderavi::provider {

struct sshResModel {
  tfplugin::String ID;
  tfplugin::String Name;
  tfplugin::String Comment;
  tfplugin::String Type;
  tfplugin::Int64 Bits;
  tfplugin::String PublicKey;
  tfplugin::String Fingerprint;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String PrivateKeyPEM;

  static constexpr auto Fields();
};

// Not sshResModel: a model binds exactly the attributes of its object type,
// and an item has six of the resource's ten (what the service returns for
// every key; it knows no comment, type or size, and reveals no private key).
struct sshItem {
  tfplugin::String ID;
  tfplugin::String Name;
  tfplugin::String PublicKey;
  tfplugin::String Fingerprint;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;

  static constexpr auto Fields();
};

namespace internal {

// The comment an authorized key carries after its type and key ("ssh-ed25519
// AAAA... deploy@example.com"), which is the comment the key was made with:
// null without a key, empty when the key has none.
tfplugin::String CommentOfPublicKey(const tfplugin::String& public_key);

tfplugin::ValidatorPtr KeyTypeIsRsaOrEd25519();
tfplugin::ValidatorPtr BitsIsAnRsaSize();
// A change of size replaces the key unless it is an ed25519 key before and
// after: its size is ignored.
tfplugin::PlanModifierPtr SizeChangeReplacesUnlessEd25519();

// The same rows for both records; only the getters' class differs. Every
// configurable attribute forces replacement: a key is never changed in place.
template <class Record>
struct SshKeyRecord {
  using M = sshResModel;
  using I = sshItem;
  using R = Record;
  using SshKeyRow = RecordRow<M, R, I>;
  static constexpr std::array kRows = {
      SshKeyRow("id", &M::ID, &I::ID, &R::GetIdOk).Computed().KeepState().Describe("SSH key ID (UUID)"),
      SshKeyRow("name", &M::Name, &I::Name, &R::GetNameOk).Required().ForceNew().Describe("Display name"),
      // The resource's alone: the service returns none of them.
      SshKeyRow("comment", &M::Comment).Required().ForceNew().Describe("Comment appended to authorized key"),
      SshKeyRow("type", &M::Type)
          .Optional()
          .Describe("Key type: rsa or ed25519 (default rsa)")
          .Validate(KeyTypeIsRsaOrEd25519)
          .ForceNew(),
      SshKeyRow("bits", &M::Bits)
          .Optional()
          .Describe("RSA key size (2048/3072/4096). Ignored for ed25519.")
          .Validate(BitsIsAnRsaSize)
          .Modify(SizeChangeReplacesUnlessEd25519),
      // An update sends nothing, so nothing that the service computed changes.
      SshKeyRow("public_key", &M::PublicKey, &I::PublicKey, &R::GetPublicKeyOk)
          .Computed()
          .KeepState()
          .Describe("OpenSSH authorized key"),
      SshKeyRow("fingerprint", &M::Fingerprint, &I::Fingerprint, &R::GetFingerprintOk)
          .Computed()
          .KeepState()
          .Describe("SHA256 fingerprint"),
      SshKeyRow("created_at", &M::CreatedAt, &I::CreatedAt, &R::GetCreatedAtOk)
          .Computed()
          .KeepState()
          .Describe("Creation time (RFC3339, UTC)"),
      SshKeyRow("updated_at", &M::UpdatedAt, &I::UpdatedAt, &R::GetUpdatedAtOk)
          .Computed()
          .KeepState()
          .Describe("Update time (RFC3339, UTC)"),
      // The resource's alone, and never filled: a private key never reaches the state.
      SshKeyRow("private_key_pem", &M::PrivateKeyPEM)
          .Computed()
          .Sensitive()
          .KeepState()
          .Describe("Private key PEM (resource doesn\u2019t reveal; stays empty)."),
  };
};

}  // namespace internal

constexpr auto sshResModel::Fields() { return internal::FieldsOf<internal::SshKeyRecord<DtoSshResponse>::kRows>(); }
constexpr auto sshItem::Fields() { return internal::ItemFieldsOf<internal::SshKeyRecord<DtoSshResponse>::kRows>(); }

}  // namespace zoderavi::provider
