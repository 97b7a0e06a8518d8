// The life cycle shared by the label, annotation and taint resources: every
// attribute sent on each update, a 404 on read or update drops the object, a
// read without an id drops it without asking the service, an apply stores what
// it planned (computed values from the answer), and an answer that is not the
// object's record never becomes state.
//
// A Kind supplies:
//   using Model;                                  // the resource model, with ID and Raw
//   static constexpr const char* kSuffix;         // "_label"
//   static constexpr const char* kNoun;           // "label", used in the failure summaries
//   static tfplugin::Schema Schema();
//   static auto Create(const APIClient&, Context, const Model& plan);   // ApiResult<std::optional<R>>
//   static auto Get(const APIClient&, Context, const std::string& id);
//   static auto Update(const APIClient&, Context, const std::string& id, const Model& plan);
//   static auto Delete(const APIClient&, Context, const std::string& id);
//   static void mapRespToState(const R&, Model&); // every attribute but "raw"
#pragma once

#include <optional>
#include <string>

#include "internal/provider/frame.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

template <class Kind>
class KeyedResource : public tfplugin::Resource,
                      public tfplugin::ResourceWithConfigure,
                      public tfplugin::ResourceWithImportState,
                      private ObjectFrame {
  using Model = typename Kind::Model;

 public:
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override {
    resp.type_name = req.provider_type_name + Kind::kSuffix;
  }

  void Schema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) override { resp.schema = Kind::Schema(); }

  void Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse&) override {
    ConfigureFrom(req);
  }

  void Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
              tfplugin::CreateResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    Model plan;
    resp.diagnostics.Append(req.plan.Get(plan));
    if (resp.diagnostics.HasError()) return;

    auto r = Kind::Create(sdk(), RequestContext(ctx), plan);
    if (!Answered(r, std::nullopt, "Create", resp.diagnostics)) return;
    Store(*r.result, resp.state, resp.diagnostics);
    resp.state.KeepPlannedValues(req.plan);
  }

  void Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req, tfplugin::ReadResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    Model state;
    resp.diagnostics.Append(req.state.Get(state));
    if (resp.diagnostics.HasError()) return;
    if (state.ID.ValueString().empty()) {
      resp.state.RemoveResource();
      return;
    }

    auto r = Kind::Get(sdk(), RequestContext(ctx), state.ID.ValueString());
    if (r.error && IsNotFound(r.response)) {
      resp.state.RemoveResource();
      return;
    }
    if (!Answered(r, state.ID.ValueString(), "Read", resp.diagnostics)) return;
    Store(*r.result, resp.state, resp.diagnostics);
  }

  void Update(const tfplugin::CallContext& ctx, const tfplugin::UpdateRequest& req,
              tfplugin::UpdateResponse& resp) override {
    // Until an answer replaces it the prior state stands; the plan may still hold unknowns.
    resp.state = req.state;
    if (!Guard(resp.diagnostics)) return;
    Model plan;
    Model prior;
    resp.diagnostics.Append(req.plan.Get(plan));
    resp.diagnostics.Append(req.state.Get(prior));
    if (resp.diagnostics.HasError()) return;

    auto r = Kind::Update(sdk(), RequestContext(ctx), prior.ID.ValueString(), plan);
    if (r.error && IsNotFound(r.response)) {
      resp.state.RemoveResource();
      return;
    }
    if (!Answered(r, prior.ID.ValueString(), "Update", resp.diagnostics)) return;
    Store(*r.result, resp.state, resp.diagnostics);
    resp.state.KeepPlannedValues(req.plan);
  }

  void Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
              tfplugin::DeleteResponse& resp) override {
    if (!Guard(resp.diagnostics)) return;
    Model state;
    resp.diagnostics.Append(req.state.Get(state));
    if (resp.diagnostics.HasError()) return;

    auto r = Kind::Delete(sdk(), RequestContext(ctx), state.ID.ValueString());
    if (r.error && !IsNotFound(r.response)) {
      resp.diagnostics.AddError(Summary("Delete"), httpErr(r.error, r.response));
    }
  }

  void ImportState(const tfplugin::CallContext&, const tfplugin::ImportStateRequest& req,
                   tfplugin::ImportStateResponse& resp) override {
    ImportStateByID(req, resp);
  }

 private:
  static std::string Summary(const char* verb) { return std::string(verb) + " " + Kind::kNoun + " failed"; }

  // Reports a failed call or an answer that is not the object's record; true
  // when there is a record to store.
  template <class Result>
  static bool Answered(const Result& r, const std::optional<std::string>& asked, const char* verb,
                       tfplugin::Diagnostics& diags) {
    if (r.error) {
      diags.AddError(Summary(verb), httpErr(r.error, r.response));
      return false;
    }
    return IsTheRecord(r.result, asked, Summary(verb), Kind::kNoun, diags);
  }

  // The state mirrors the answer; after an apply the caller keeps what the plan knew.
  template <class Record>
  static void Store(const Record& record, tfplugin::TfObject& state, tfplugin::Diagnostics& diags) {
    Model model;
    Kind::mapRespToState(record, model);
    model.Raw = RawJSON(record);
    diags.Append(state.Set(model));
  }
};

}  // namespace zoderavi::provider::internal
