// A plain keyed object of the service as a managed resource: the label,
// annotation and taint resources. Every attribute is sent on each update, a
// 404 on read or update drops the object, and a read without an id drops it
// without asking the service; an apply stores what it planned (computed values
// from the answer), and an answer that is not the object's record never
// becomes state (the steps of ServiceResource).
//
// A type is a Kind that meets the KeyedKind concept, for example:
//
//   struct LabelKind {
//     using Model = labelResModel;                // the resource model, with ID and Raw
//     static constexpr const char* kSuffix = "_label";
//     static constexpr const char* kNoun = "label";  // in the failure summaries
//     static tfplugin::Schema Schema();
//     static auto Create(const APIClient&, Context, const Model& plan);
//     static auto Get(const APIClient&, Context, const std::string& id);
//     static auto Update(const APIClient&, Context, const std::string& id, const Model& plan);
//     static auto Delete(const APIClient&, Context, const std::string& id);
//     static void mapRespToState(const DtoLabelResponse&, Model&);  // every attribute but "raw"
//   };
//   class LabelResource final : public KeyedResource<LabelKind> {};
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "internal/provider/record_values.h"
#include "internal/provider/service_resource.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/api_client.h"

namespace zoderavi::provider::internal {

// What an operation with a record answers: the record (absent for an empty
// body), the HTTP answer and the error.
template <class R>
concept RecordResult = requires(const R& r) {
  r.error;
  r.response;
  { r.result.has_value() } -> std::convertible_to<bool>;
  {(*r.result).GetIdOk()};
  {(*r.result).MarshalJSON()};
};

// What an operation without a record answers.
template <class R>
concept CallResult = requires(const R& r) {
  r.error;
  r.response;
};

template <class K>
concept KeyedKind = requires(const APIClient& client, Context ctx, const typename K::Model& plan,
                             typename K::Model& out, const std::string& id) {
  { K::kSuffix } -> std::convertible_to<std::string_view>;
  { K::kNoun } -> std::convertible_to<std::string_view>;
  { K::Schema() } -> std::same_as<tfplugin::Schema>;
  { out.ID } -> std::same_as<tfplugin::String&>;
  { out.Raw } -> std::same_as<tfplugin::String&>;
  { K::Create(client, ctx, plan) } -> RecordResult;
  { K::Get(client, ctx, id) } -> RecordResult;
  { K::Update(client, ctx, id, plan) } -> RecordResult;
  { K::Delete(client, ctx, id) } -> CallResult;
  K::mapRespToState(*K::Get(client, ctx, id).result, out);
};

template <KeyedKind Kind>
class KeyedResource : public ServiceResource {
  using Model = typename Kind::Model;

 public:
  KeyedResource() : ServiceResource(Kind::kSuffix, Kind::kNoun) {}

  void Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) override { resp.schema = Kind::Schema(); }

  void Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
              tfplugin::CreateResponse& resp) override {
    Model plan;
    if (!Begin(req.plan, plan, resp.diagnostics)) return;
    auto r = Kind::Create(sdk(), RequestContext(ctx), plan);
    if (!Answered(r, std::nullopt, "Create", resp.diagnostics)) return;
    if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
    StoreApplied(FromAnswer(r), req.plan, resp.state, resp.diagnostics);
  }

  void Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req, tfplugin::ReadResponse& resp) override {
    Model state;
    if (!Begin(req.state, state, resp.diagnostics)) return;
    if (state.ID.ValueString().empty()) {
      resp.state.RemoveResource();
      return;
    }
    auto r = Kind::Get(sdk(), RequestContext(ctx), state.ID.ValueString());
    if (Gone(r, resp.state)) return;
    if (!Answered(r, state.ID.ValueString(), "Read", resp.diagnostics)) return;
    if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
    Store(FromAnswer(r), resp.state, resp.diagnostics);
  }

  void Update(const tfplugin::CallContext& ctx, const tfplugin::UpdateRequest& req,
              tfplugin::UpdateResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    Model plan;
    Model prior;
    ReadInput(req.plan, plan, resp.diagnostics);
    ReadInput(req.state, prior, resp.diagnostics);
    if (resp.diagnostics.HasError()) return;
    auto r = Kind::Update(sdk(), RequestContext(ctx), prior.ID.ValueString(), plan);
    if (Gone(r, resp.state)) return;
    if (!Answered(r, prior.ID.ValueString(), "Update", resp.diagnostics)) return;
    if (!Identify(*r.result, resp.identity, resp.diagnostics)) return;
    StoreApplied(FromAnswer(r), req.plan, resp.state, resp.diagnostics);
  }

  void Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
              tfplugin::DeleteResponse& resp) override {
    Model state;
    if (!Begin(req.state, state, resp.diagnostics)) return;
    Deleted(Kind::Delete(sdk(), RequestContext(ctx), state.ID.ValueString()), resp.diagnostics);
  }

 private:
  // The answer's record as the model. The answer itself (its body and its
  // decoded record) is let go at once: a value of megabytes is then not held
  // twice more while the state is written.
  template <class Result>
  static Model FromAnswer(Result& r) {
    Model model;
    Kind::mapRespToState(*r.result, model);
    model.Raw = RawJSON(*r.result);
    r = Result();
    return model;
  }
};

}  // namespace zoderavi::provider::internal
