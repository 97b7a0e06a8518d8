// The contract of a data source's Kind, stated by the DataSourceKind concept,
// and what every ServiceDataSource does without being asked.

#include "internal/provider/service_datasource.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/key_value_record.h"
#include "internal/provider/list_datasource.h"
#include "zoderavi/model/model_dto_label_response.h"

namespace zoderavi::provider::internal {
namespace {

using Records = ApiResult<std::vector<DtoLabelResponse>>;

struct ThingsKind {
  using Model = itemsDSModel<keyValueItem>;
  using Item = keyValueItem;
  static constexpr auto kItems = &Model::Items;
  static constexpr const char* kSuffix = "_things";
  static constexpr const char* kSummary = "List things failed";
  static tfplugin::Schema Schema() {
    return ListSchema("things", ItemAttributes(KeyValueRecord<DtoLabelResponse>::kRows));
  }
  static Records List(const APIClient&, Context, const Model&) { return {}; }
  static void MapItem(const DtoLabelResponse&, Item&) {}
};

// The same, each missing one part of the contract.
struct NoMapItem : ThingsKind {
  static void MapItem() {}
};
struct OneRecordInsteadOfAList : ThingsKind {
  static ApiResult<std::optional<DtoLabelResponse>> List(const APIClient&, Context, const Model&) { return {}; }
};
struct ItemsOfAnotherModel : ThingsKind {
  struct Model {
    tfplugin::List<keyValueItem> Items;
    static constexpr auto Fields() { return std::make_tuple(tfplugin::Field("items", &Model::Items)); }
  };
  static constexpr auto kItems = &itemsDSModel<keyValueItem>::Items;
  static Records List(const APIClient&, Context, const Model&) { return {}; }
};
struct NoSummary {
  using Model = itemsDSModel<keyValueItem>;
  using Item = keyValueItem;
  [[maybe_unused]] static constexpr auto kItems = &Model::Items;  // only the concept reads it
  static constexpr const char* kSuffix = "_things";
  static tfplugin::Schema Schema() { return {}; }
  static Records List(const APIClient&, Context, const Model&) { return {}; }
  static void MapItem(const DtoLabelResponse&, Item&) {}
};

static_assert(DataSourceKind<ThingsKind>);
static_assert(!DataSourceKind<NoMapItem>);
static_assert(!DataSourceKind<OneRecordInsteadOfAList>);
static_assert(!DataSourceKind<ItemsOfAnotherModel>);
static_assert(!DataSourceKind<NoSummary>);

TEST(ServiceDataSourceTest, NamesItselfAndStopsAtTheGuardWithoutAClient) {
  ServiceDataSource<ThingsKind> things;
  tfplugin::MetadataResponse meta;
  things.Metadata({"zoderavi"}, meta);
  EXPECT_EQ(meta.type_name, "zoderavi_things");

  tfplugin::SchemaResponse schema;
  things.Schema(tfplugin::CallContext(), schema);
  EXPECT_EQ(schema.schema.description, "List things for the organization (org-scoped).");
  auto shared = std::make_shared<const tfplugin::Schema>(schema.schema);
  const tfplugin::TfObject config(shared, tfplugin::Value::Null(shared->type()));
  tfplugin::DataSourceReadResponse read{tfplugin::TfObject(shared, tfplugin::Value::Null(shared->type())), {}};
  things.Read(tfplugin::CallContext(), {config}, read);
  ASSERT_EQ(read.diagnostics.items().size(), 1u);
  EXPECT_EQ(read.diagnostics.items()[0].summary, "Client not configured");
  EXPECT_TRUE(read.state.IsNull());
}

}  // namespace
}  // namespace zoderavi::provider::internal
