/*
 * Lists the SSH keys and narrows them on this side. SshKeysKind::List fetches without looking at
 * the model, and the configured filters become an SshKeyFilter whose Keeps judges one key at a
 * time.
 */
#include "internal/provider/datasource_ssh_keys.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The needle is lowered once here and each name in Keeps, so a filter of "Lap" becomes "lap" and
// matches "My-Laptop". The fingerprint keeps its letter case because it is compared exactly.
SshKeyFilter::SshKeyFilter(const sshKeyFilters& filters)
    : needle_(LowerAscii(filters.NameContains.ValueString())), fingerprint_(filters.Fingerprint.ValueString()) {}

bool SshKeyFilter::Keeps(const DtoSshResponse& key) const {
  if (!needle_.empty() && LowerAscii(key.GetName()).find(needle_) == std::string::npos) return false;
  if (!fingerprint_.empty()) {
    // Once a fingerprint is asked for, a key that has none is rejected rather than let through.
    // The null test has to come before the dereference.
    auto [fingerprint, present] = key.GetFingerprintOk();
    if (!present || fingerprint == nullptr || *fingerprint != fingerprint_) return false;
  }
  return true;
}

tfplugin::Schema SshKeysKind::Schema() {
  tfplugin::Schema s;
  s.attributes = SshKeyFilterAttributes();
  s.attributes.push_back(tfplugin::ListNestedAttribute("keys", ItemAttributes(SshKeyRecord<DtoSshResponse>::kRows))
                             .Computed()
                             .Describe("SSH keys"));
  return s;
}

// The model is ignored because its filters are applied to the result, not to the request.
ApiResult<std::vector<DtoSshResponse>> SshKeysKind::List(const APIClient& c, Context ctx, const Model&) {
  return c.SshAPI.ListPublicSshKeys(std::move(ctx)).Execute();
}

void SshKeysKind::MapItem(const DtoSshResponse& key, Item& item) {
  MapRecordToItem(SshKeyRecord<DtoSshResponse>::kRows, key, item);
}

}  // namespace internal

std::unique_ptr<tfplugin::DataSource> NewSshDataSource() { return std::make_unique<SshDataSource>(); }

}  // namespace zoderavi::provider
