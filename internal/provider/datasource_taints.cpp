/*
 * Supplies what ServiceDataSource needs to list taints, with TaintsKind naming the model, the
 * item, the call to make and the messages, and a factory that hides the concrete class.
 */
#include "internal/provider/datasource_taints.h"

#include <utility>

#include "internal/provider/service_datasource.h"
#include "zoderavi/model/model_dto_taint_response.h"

namespace zoderavi::provider {
namespace internal {

struct TaintsKind {
  using Model = taintsDSModel;
  using Item = taintItem;
  static constexpr auto kItems = &Model::Items;
  static constexpr const char* kSuffix = "_taints";
  static constexpr const char* kSummary = "List taints failed";

  // TaintRecord::kRows feeds both this schema and MapItem below, so changing a row changes the
  // attribute and its mapping together.
  static tfplugin::Schema Schema() { return ListSchema("taints", ItemAttributes(TaintRecord::kRows)); }
  // Takes the model only to fit the shape the other kinds share; nothing in it narrows the
  // request.
  static auto List(const APIClient& c, Context ctx, const Model&) {
    return c.TaintsAPI.ListTaints(std::move(ctx)).Execute();
  }
  static void MapItem(const DtoTaintResponse& record, Item& item) { MapRecord(TaintRecord::kRows, record, item); }
};

}  // namespace internal

class TaintsDataSource final : public internal::ServiceDataSource<internal::TaintsKind> {};

std::unique_ptr<tfplugin::DataSource> NewTaintsDataSource() { return std::make_unique<TaintsDataSource>(); }

}  // namespace zoderavi::provider
