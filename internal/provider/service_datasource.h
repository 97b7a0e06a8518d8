// A data source that lists objects of one kind: zoderavi_servers,
// zoderavi_ssh_keys, zoderavi_labels, zoderavi_annotations, zoderavi_taints.
// Every Read runs the same steps: the client guard, the configuration read into
// the model, one list call, on failure one error with the kind's summary and
// the answer in the detail, otherwise the state: the configuration as it was
// (the filters echoed) with the list of items, one per record kept, in the
// answer's order, each with "raw" (when its model has one) as the record's
// compact JSON.
//
// A type is a Kind that meets the DataSourceKind concept, for example:
//
//   struct LabelsKind {
//     using Model = labelsDSModel;                    // the filters and the list
//     using Item = labelItem;
//     static constexpr auto kItems = &Model::Items;   // the list in the model
//     static constexpr const char* kSuffix = "_labels";
//     static constexpr const char* kSummary = "List labels failed";
//     static tfplugin::Schema Schema();
//     static auto List(const APIClient&, Context, const Model& config);  // ApiResult<std::vector<R>>
//     static void MapItem(const R&, Item&);           // every attribute but "raw" (MapRecord)
//     // optional: static Filter FilterOf(const Model&);  whose Keeps(const R&) narrows the list here
//   };
//   class LabelsDataSource final : public ServiceDataSource<LabelsKind> {};
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/provider/frame.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/api_client.h"

namespace zoderavi::provider::internal {

// What a list operation answers: the records, the HTTP answer and the error.
template <class R>
concept ListResult = requires(R& r) {
  r.error;
  r.response.reset();
  { r.result.size() } -> std::convertible_to<std::size_t>;
  r.result[0];
};

template <class K>
concept DataSourceKind = requires(const APIClient& client, Context ctx, const typename K::Model& config,
                                  typename K::Model& state, typename K::Item& item) {
  { K::kSuffix } -> std::convertible_to<std::string_view>;
  { K::kSummary } -> std::convertible_to<std::string_view>;
  { K::Schema() } -> std::same_as<tfplugin::Schema>;
  { state.*K::kItems } -> std::same_as<tfplugin::List<typename K::Item>&>;
  { K::List(client, ctx, config) } -> ListResult;
  K::MapItem(K::List(client, ctx, config).result[0], item);
};

template <DataSourceKind Kind>
class ServiceDataSource : public tfplugin::DataSource, public tfplugin::DataSourceWithConfigure, private ObjectFrame {
  using Model = typename Kind::Model;
  using Item = typename Kind::Item;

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

    auto r = Kind::List(sdk(), RequestContext(ctx), config);
    if (r.error) {
      resp.diagnostics.AddError(Kind::kSummary, FailureDetail(r.error, r.response, true));
      return;
    }
    using Record = typename decltype(r.result)::value_type;
    std::vector<std::size_t> kept;
    if constexpr (requires { Kind::FilterOf(config); }) {
      const auto filter = Kind::FilterOf(config);
      for (std::size_t i = 0; i < r.result.size(); ++i) {
        if (filter.Keeps(r.result[i])) kept.push_back(i);
      }
    } else {
      kept.resize(r.result.size());
      for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = i;
    }
    // Once decoded, the answer's bytes are not needed: a long list is not held
    // twice while its state is written.
    r.response.reset();

    // The configuration echoed; an empty answer is an empty, known list.
    Model state = std::move(config);
    // Making an item cannot fail, so no one reads the first error.
    state.*Kind::kItems = ItemsOf<Item>(
        std::move(r.result), std::move(kept),
        [](const Record& record, Item& item) {
          Kind::MapItem(record, item);
          if constexpr (requires { item.Raw; }) item.Raw = RawJSON(record);
          return Error();
        },
        FirstError());
    resp.diagnostics.Append(resp.state.Set(state));
  }
};

}  // namespace zoderavi::provider::internal
