/*
 * Binds the taint calls of the API client to the generic KeyedResource through one struct of
 * static members. Create and Update both fill their request with TaintBody, and answers return to
 * the model through the rows of TaintRecord. Nothing here holds state.
 */
#include "internal/provider/resource_taint.h"

#include <string>
#include <utility>

#include "internal/provider/keyed_resource.h"
#include "internal/provider/record_values.h"
#include "internal/tfplugin/validators.h"
#include "zoderavi/model/model_dto_create_taint_request.h"
#include "zoderavi/model/model_dto_taint_response.h"
#include "zoderavi/model/model_dto_update_taint_request.h"

namespace zoderavi::provider {
namespace internal {

tfplugin::ValidatorPtr EffectIsOneOfThree() {
  // These are the taint effects Kubernetes knows. The empty text is not in the list, unlike for a
  // server's status.
  return tfplugin::validators::OneOf({"NoSchedule", "NoExecute", "PreferNoSchedule"});
}

// The three planned attributes, as they are; a null one is left out.
template <class Body>
Body TaintBody(Body body, const taintResModel& plan) {
  // Unknown values are left out like null ones, but a known empty text is still set: a planned
  // value of "" calls SetValue("").
  if (auto s = KnownText(plan.Effect)) body.SetEffect(*s);
  if (auto s = KnownText(plan.Key)) body.SetKey(*s);
  if (auto s = KnownText(plan.Value)) body.SetValue(*s);
  return body;
}

struct TaintKind {
  using Model = taintResModel;
  static constexpr const char* kSuffix = "_taint";
  static constexpr const char* kNoun = "taint";

  static tfplugin::Schema Schema() {
    tfplugin::Schema s;
    s.description = "Create and manage a taint (org-scoped).";
    // The rows also drive mapRespToState, so the schema and the mapping change together.
    s.attributes = ResourceAttributes(TaintRecord::kRows);
    return s;
  }
  static auto Create(const APIClient& c, Context ctx, const Model& plan) {
    return c.TaintsAPI.CreateTaint(std::move(ctx)).Body(TaintBody(NewDtoCreateTaintRequest(), plan)).Execute();
  }
  static auto Get(const APIClient& c, Context ctx, const std::string& id) {
    return c.TaintsAPI.GetTaint(std::move(ctx), id).Execute();
  }
  static auto Update(const APIClient& c, Context ctx, const std::string& id, const Model& plan) {
    // Sends every known attribute, changed or not, where the server's update sends a patch of
    // differences.
    return c.TaintsAPI.UpdateTaint(std::move(ctx), id).Body(TaintBody(NewDtoUpdateTaintRequest(), plan)).Execute();
  }
  static auto Delete(const APIClient& c, Context ctx, const std::string& id) {
    return c.TaintsAPI.DeleteTaint(std::move(ctx), id).Execute();
  }
  static void mapRespToState(const DtoTaintResponse& resp, Model& model) { MapRecord(TaintRecord::kRows, resp, model); }
};

}  // namespace internal

class TaintResource final : public internal::KeyedResource<internal::TaintKind> {};

// Returns the base type because the header only forward-declares TaintResource.
std::unique_ptr<tfplugin::Resource> NewTaintResource() { return std::make_unique<TaintResource>(); }

}  // namespace zoderavi::provider
