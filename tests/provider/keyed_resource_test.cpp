// The contract of a keyed object type, stated by the KeyedKind concept, and
// what every ServiceResource does without being asked.

#include "internal/provider/keyed_resource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/key_value_resource.h"
#include "zoderavi/model/model_dto_label_response.h"

namespace zoderavi::provider::internal {
namespace {

using Record = ApiResult<std::optional<DtoLabelResponse>>;

struct ThingKind {
  using Model = keyValueResModel;
  static constexpr const char* kSuffix = "_thing";
  static constexpr const char* kNoun = "thing";
  static tfplugin::Schema Schema() { return KeyValueResourceSchema<DtoLabelResponse>(kNoun); }
  static Record Create(const APIClient&, Context, const Model&) { return {}; }
  static Record Get(const APIClient&, Context, const std::string&) { return {}; }
  static Record Update(const APIClient&, Context, const std::string&, const Model&) { return {}; }
  static ApiResult<void> Delete(const APIClient&, Context, const std::string&) { return {}; }
  static void mapRespToState(const DtoLabelResponse&, Model&) {}
};

// The same, each missing one part of the contract.
struct NoDelete {
  using Model = keyValueResModel;
  static constexpr const char* kSuffix = "_thing";
  static constexpr const char* kNoun = "thing";
  static tfplugin::Schema Schema() { return {}; }
  static Record Create(const APIClient&, Context, const Model&) { return {}; }
  static Record Get(const APIClient&, Context, const std::string&) { return {}; }
  static Record Update(const APIClient&, Context, const std::string&, const Model&) { return {}; }
  static void mapRespToState(const DtoLabelResponse&, Model&) {}
};
struct ListInsteadOfRecord : ThingKind {
  static ApiResult<std::vector<DtoLabelResponse>> Get(const APIClient&, Context, const std::string&) { return {}; }
};
struct ModelWithoutRaw : ThingKind {
  struct Model {
    tfplugin::String ID;
  };
  static Record Create(const APIClient&, Context, const Model&) { return {}; }
  static Record Update(const APIClient&, Context, const std::string&, const Model&) { return {}; }
  static void mapRespToState(const DtoLabelResponse&, Model&) {}
};

static_assert(KeyedKind<ThingKind>);
static_assert(!KeyedKind<NoDelete>);
static_assert(!KeyedKind<ListInsteadOfRecord>);
static_assert(!KeyedKind<ModelWithoutRaw>);

TEST(KeyedResourceTest, NamesItselfImportsByIdAndStartsUpdatesFromThePriorState) {
  KeyedResource<ThingKind> thing;
  tfplugin::MetadataResponse meta;
  thing.Metadata({"zoderavi"}, meta);
  EXPECT_EQ(meta.type_name, "zoderavi_thing");
  EXPECT_EQ(thing.UpdateStartsFrom(), tfplugin::UpdateStart::kPriorState);

  tfplugin::SchemaResponse schema;
  thing.Schema(tfplugin::CallContext(), schema);
  auto shared = std::make_shared<const tfplugin::Schema>(schema.schema);
  tfplugin::ImportStateResponse imported{tfplugin::TfObject(shared, tfplugin::Value::Null(shared->type())), {}};
  thing.ImportState(tfplugin::CallContext(), {"abc"}, imported);
  EXPECT_TRUE(imported.diagnostics.empty());
  EXPECT_EQ(imported.state.raw().GetAttr("id"), tfplugin::Value::String("abc"));

  // Without a configured client every operation that talks to the service stops at the guard.
  tfplugin::CreateResponse created{tfplugin::TfObject(shared, tfplugin::Value::Null(shared->type())), {}};
  thing.Create(tfplugin::CallContext(), {imported.state, imported.state}, created);
  ASSERT_EQ(created.diagnostics.items().size(), 1u);
  EXPECT_EQ(created.diagnostics.items()[0].summary, "Client not configured");
  EXPECT_TRUE(created.state.IsNull());
}

}  // namespace
}  // namespace zoderavi::provider::internal
