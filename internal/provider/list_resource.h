// A managed type as a list resource for `terraform query`: the objects of the
// organisation that its data source's filters let through, each sent to the
// host as soon as it is decoded from the service's answer (a long list is
// never collected), with its identity, a name a person recognises and, when
// asked, the object exactly as the type's read stores it. The listing stops as
// soon as the host has enough.
//
// A type is a Kind that meets the ListKind concept, for example:
//
//   struct ServerListKind {
//     using Record = DtoServerResponse;
//     using Filters = serverFilters;                 // the config block's model
//     using State = serverResModel;                  // the managed type's model
//     static constexpr const char* kSuffix = "_server";
//     static constexpr const char* kSummary = "List servers failed";
//     static tfplugin::Schema Schema();              // the config block
//     static ApiResult<void> List(const APIClient&, Context, const Filters&,
//                                 const std::function<bool(Record&&)>& each);
//     static State StateOf(const Record&);           // as the type's read stores it
//     static std::string DisplayName(const Record&); // empty: the id stands in
//     // optional: static bool Keeps(const Record&, const Filters&);  filters applied here
//   };
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "internal/provider/frame.h"
#include "internal/provider/record_values.h"
#include "internal/provider/resource_identity.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "zoderavi/api_client.h"

namespace zoderavi::provider::internal {

template <class K>
concept ListKind = requires(const APIClient& client, Context ctx, const typename K::Filters& filters,
                            const std::function<bool(typename K::Record&&)>& each, const typename K::Record& record) {
  { K::kSuffix } -> std::convertible_to<std::string_view>;
  { K::kSummary } -> std::convertible_to<std::string_view>;
  { K::Schema() } -> std::same_as<tfplugin::Schema>;
  { K::List(client, ctx, filters, each) } -> std::same_as<ApiResult<void>>;
  { K::StateOf(record) } -> std::same_as<typename K::State>;
  { K::DisplayName(record) } -> std::same_as<std::string>;
  {record.GetIdOk()};
  {record.GetOrganizationIdOk()};
};

template <ListKind Kind>
class ServiceListResource final : public tfplugin::ListResource,
                                  public tfplugin::ListResourceWithConfigure,
                                  private ObjectFrame {
  using Record = typename Kind::Record;

 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + Kind::kSuffix;
  }
  void Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) override { resp.schema = Kind::Schema(); }
  void Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override {
    ConfigureFrom(req, resp.diagnostics);
  }

  void List(const tfplugin::CallContext& ctx, const tfplugin::ListRequest& req, tfplugin::ListResults& results,
            tfplugin::ListResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    typename Kind::Filters filters;
    resp.diagnostics.Append(req.config.Get(filters));
    if (resp.diagnostics.HasError()) return;
    const std::string& org = client_->OrgID;
    auto r = Kind::List(sdk(), RequestContext(ctx), filters, [&](Record&& record) {
      if constexpr (requires { Kind::Keeps(record, filters); }) {
        if (!Kind::Keeps(record, filters)) return true;
      }
      tfplugin::ListResult result = results.NewResult();
      Describe(record, req.include_resource, org, result);
      return results.Send(std::move(result));
    });
    if (r.error) resp.diagnostics.AddError(std::string(Kind::kSummary), httpErr(r.error, r.response));
  }

 private:
  // A record without an id names nothing that could be imported.
  static void Describe(const Record& record, bool include, const std::string& org, tfplugin::ListResult& result) {
    const tfplugin::String id = StringFromOk(record.GetIdOk());
    if (!id.IsKnown() || id.ValueString().empty()) {
      result.diagnostics.AddError(std::string(Kind::kSummary), "the service listed a record without an id");
      return;
    }
    result.diagnostics.Append(
        result.identity.Set(IdentityOf(id, StringFromOk(record.GetOrganizationIdOk()), resourceIdentityModel{}, org)));
    result.display_name = Kind::DisplayName(record);
    if (result.display_name.empty()) result.display_name = id.ValueString();
    if (include) result.diagnostics.Append(result.resource.Set(Kind::StateOf(record)));
  }
};

}  // namespace zoderavi::provider::internal
