/*
 * Describes the annotations data source to the ServiceDataSource template through AnnotationsKind,
 * which supplies the types, names, schema, list call and item mapping, while the class itself adds
 * nothing.
 */
#include "internal/provider/datasource_annotations.h"

#include <utility>

#include "internal/provider/service_datasource.h"
#include "zoderavi/model/model_dto_annotation_response.h"

namespace zoderavi::provider {
namespace internal {

struct AnnotationsKind {
  using Model = annotationsDSModel;
  using Item = annotationItem;
  static constexpr auto kItems = &Model::Items;
  static constexpr const char* kSuffix = "_annotations";
  static constexpr const char* kSummary = "List annotations failed";

  static tfplugin::Schema Schema() {
    return ListSchema("annotations", ItemAttributes(KeyValueRecord<DtoAnnotationResponse>::kRows));
  }
  // The model is unnamed because there are no filters to read from it.
  static auto List(const APIClient& c, Context ctx, const Model&) {
    return c.AnnotationsAPI.ListAnnotations(std::move(ctx)).Execute();
  }
  // Uses the same kRows table as Schema, so a row added there reaches both the attributes and the
  // values.
  static void MapItem(const DtoAnnotationResponse& record, Item& item) {
    MapRecord(KeyValueRecord<DtoAnnotationResponse>::kRows, record, item);
  }
};

}  // namespace internal

class AnnotationsDataSource final : public internal::ServiceDataSource<internal::AnnotationsKind> {};

std::unique_ptr<tfplugin::DataSource> NewAnnotationsDataSource() { return std::make_unique<AnnotationsDataSource>(); }

}  // namespace zoderavi::provider
