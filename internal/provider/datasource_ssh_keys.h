// zoderavi_ssh_keys: the organisation's SSH keys (public data only), filtered here.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/provider/service_datasource.h"
#include "internal/provider/ssh_key_record.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_ssh_response.h"

namespace zoderavi::provider {
namespace internal {

// The filters of zoderavi_ssh_keys, which the list resource zoderavi_ssh_key
// takes too: their attributes, their model, and the test they make here (the
// service is always asked for every key).
struct sshKeyFilters {
  tfplugin::String NameContains;
  tfplugin::String Fingerprint;

  static constexpr auto Fields() {
    return std::make_tuple(tfplugin::Field("name_contains", &sshKeyFilters::NameContains),
                           tfplugin::Field("fingerprint", &sshKeyFilters::Fingerprint));
  }
};
std::vector<tfplugin::Attribute> SshKeyFilterAttributes();
// A key passes when its name holds the substring (letter case ignored, not
// trimmed) and its fingerprint is the one asked for (exactly); an empty or
// null filter passes every key.
class SshKeyFilter {
 public:
  explicit SshKeyFilter(const sshKeyFilters& filters);
  bool Keeps(const DtoSshResponse& key) const;

 private:
  std::string needle_;
  std::string fingerprint_;
};

}  // namespace internal

// Shape of the configuration and of the state: Read decodes the two filters from one instance and
// fills another for the result.
struct sshDSModel {
  tfplugin::String NameContains;
  tfplugin::String Fingerprint;
  // Holds just the keys that passed the filters, so it can be empty although the organisation has
  // keys.
  tfplugin::List<sshItem> Keys;

  static constexpr auto Fields() {
    using M = sshDSModel;
    return std::make_tuple(tfplugin::Field("name_contains", &M::NameContains),
                           tfplugin::Field("fingerprint", &M::Fingerprint), tfplugin::Field("keys", &M::Keys));
  }
};

namespace internal {

// Both filters apply here: the service is always asked for every key.
struct SshKeysKind {
  using Model = sshDSModel;
  using Item = sshItem;
  static constexpr auto kItems = &Model::Keys;
  static constexpr const char* kSuffix = "_ssh_keys";
  static constexpr const char* kSummary = "List ssh keys failed";
  static tfplugin::Schema Schema();
  static ApiResult<std::vector<DtoSshResponse>> List(const APIClient& c, Context ctx, const Model& config);
  static SshKeyFilter FilterOf(const Model& config) { return SshKeyFilter({config.NameContains, config.Fingerprint}); }
  static void MapItem(const DtoSshResponse& key, Item& item);
};

}  // namespace internal

class SshDataSource final : public internal::ServiceDataSource<internal::SshKeysKind> {};

std::unique_ptr<tfplugin::DataSource> NewSshDataSource();

}  // namespace zoderavi::provider
