#include "internal/provider/datasource_taints.h"

#include <utility>

#include "internal/provider/record_values.h"
#include "zoderavi/model/model_dto_taint_response.h"

namespace zoderavi::provider {
namespace internal {

struct TaintsKind {
  using Item = taintItem;
  static constexpr const char* kSuffix = "_taints";
  static constexpr const char* kSummary = "List taints failed";

  static tfplugin::Schema Schema() { return ListSchema("taints", ListItemAttributes("Taint ID (UUID).", true)); }
  static auto List(const APIClient& c, Context ctx) { return c.TaintsAPI.ListTaints(std::move(ctx)).Execute(); }
  // The effect is stored as received: the resource's three-value rule does not apply to what the service holds.
  static void mapItem(const DtoTaintResponse& resp, Item& item) {
    item.ID = StringFromOk(resp.GetIdOk());
    item.OrganizationID = StringFromOk(resp.GetOrganizationIdOk());
    item.Key = StringFromOk(resp.GetKeyOk());
    item.Value = StringFromOk(resp.GetValueOk());
    item.Effect = StringFromOk(resp.GetEffectOk());
    item.CreatedAt = StringFromOk(resp.GetCreatedAtOk());
    item.UpdatedAt = StringFromOk(resp.GetUpdatedAtOk());
  }
};

}  // namespace internal

class TaintsDataSource final : public internal::ListDataSource<internal::TaintsKind> {};

std::unique_ptr<tfplugin::DataSource> NewTaintsDataSource() { return std::make_unique<TaintsDataSource>(); }

}  // namespace zoderavi::provider
