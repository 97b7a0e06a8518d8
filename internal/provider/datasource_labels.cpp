/*
 * Plugs the service's label list into the ServiceDataSource template: LabelsKind holds all that is
 * particular to labels, and the factory returns the resulting class as a plain DataSource.
 */
#include "internal/provider/datasource_labels.h"

#include <utility>

#include "internal/provider/service_datasource.h"
#include "zoderavi/model/model_dto_label_response.h"

namespace zoderavi::provider {
namespace internal {

struct LabelsKind {
  using Model = labelsDSModel;
  using Item = labelItem;
  // A pointer to member, so it names the model's list without needing a model object.
  static constexpr auto kItems = &Model::Items;
  static constexpr const char* kSuffix = "_labels";
  static constexpr const char* kSummary = "List labels failed";

  static tfplugin::Schema Schema() {
    // The attributes come from the rows that MapItem also walks, which keeps schema and mapped
    // values in step.
    return ListSchema("labels", ItemAttributes(KeyValueRecord<DtoLabelResponse>::kRows));
  }
  static auto List(const APIClient& c, Context ctx, const Model&) {
    return c.LabelsAPI.ListLabels(std::move(ctx)).Execute();
  }
  static void MapItem(const DtoLabelResponse& record, Item& item) {
    MapRecord(KeyValueRecord<DtoLabelResponse>::kRows, record, item);
  }
};

}  // namespace internal

class LabelsDataSource final : public internal::ServiceDataSource<internal::LabelsKind> {};

std::unique_ptr<tfplugin::DataSource> NewLabelsDataSource() { return std::make_unique<LabelsDataSource>(); }

}  // namespace zoderavi::provider
