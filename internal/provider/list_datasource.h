// The data sources that list every object of one kind, without arguments or
// filters: labels, annotations and taints.
//
// A Kind supplies:
//   using Item;                                   // the item model, with Raw
//   static constexpr const char* kSuffix;         // "_labels"
//   static constexpr const char* kSummary;        // "List labels failed"
//   static tfplugin::Schema Schema();
//   static auto List(const APIClient&, Context);  // ApiResult<std::vector<R>>
//   static void MapItem(const R&, Item&);         // every attribute but "raw" (MapRecord)
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/provider/frame.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

template <class Item>
struct itemsDSModel {
  tfplugin::List<Item> Items;

  static constexpr auto Fields() { return std::make_tuple(tfplugin::Field("items", &itemsDSModel::Items)); }
};

// "List labels for the organization (org-scoped)." with "Labels returned by the API.".
tfplugin::Schema ListSchema(const std::string& plural, const std::vector<tfplugin::Attribute>& items);

template <class Kind>
class ListDataSource : public tfplugin::DataSource, public tfplugin::DataSourceWithConfigure, private ObjectFrame {
  using Item = typename Kind::Item;
  using Model = itemsDSModel<Item>;

 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + Kind::kSuffix;
  }

  void Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) override { resp.schema = Kind::Schema(); }

  void Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override {
    ConfigureFrom(req, resp.diagnostics);
  }

  void Read(const tfplugin::CallContext& ctx, const tfplugin::DataSourceReadRequest& req,
            tfplugin::DataSourceReadResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    Model config;
    resp.diagnostics.Append(req.config.Get(config));
    if (resp.diagnostics.HasError()) return;

    auto r = Kind::List(sdk(), RequestContext(ctx));
    if (r.error) {
      resp.diagnostics.AddError(Kind::kSummary, FailureDetail(r.error, r.response, true));
      return;
    }
    r.response.reset();  // the answer's bytes are not needed once decoded
    // An empty answer is an empty, known list.
    Model state;
    Error failure;
    using Record = typename decltype(r.result)::value_type;
    state.Items = ItemsOf<Item>(
        r.result,
        [](const Record& record, Item& item) {
          Kind::MapItem(record, item);
          item.Raw = RawJSON(record);
          return Error();
        },
        failure);
    resp.diagnostics.Append(resp.state.Set(state));
  }
};

}  // namespace zoderavi::provider::internal
