/*
 * Binds the label calls of the API client to the generic KeyedResource, which is given everything
 * specific to labels through one struct of static members. A plan becomes a request body through
 * KeyValueBody, and an answer goes back into the model through the rows of KeyValueRecord. Nothing
 * here holds state.
 */
#include "internal/provider/resource_label.h"

#include <string>
#include <utility>

#include "internal/provider/keyed_resource.h"
#include "zoderavi/model/model_dto_create_label_request.h"
#include "zoderavi/model/model_dto_label_response.h"
#include "zoderavi/model/model_dto_update_label_request.h"

namespace zoderavi::provider {
namespace internal {

struct LabelKind {
  using Model = labelResModel;
  static constexpr const char* kSuffix = "_label";
  static constexpr const char* kNoun = "label";

  static tfplugin::Schema Schema() { return KeyValueResourceSchema<DtoLabelResponse>(kNoun); }
  static auto Create(const APIClient& c, Context ctx, const Model& plan) {
    return c.LabelsAPI.CreateLabel(std::move(ctx))
        .Body(internal::KeyValueBody(NewDtoCreateLabelRequest(), plan))
        .Execute();
  }
  static auto Get(const APIClient& c, Context ctx, const std::string& id) {
    return c.LabelsAPI.GetLabel(std::move(ctx), id).Execute();
  }
  static auto Update(const APIClient& c, Context ctx, const std::string& id, const Model& plan) {
    // The body is built from the whole plan, with no comparison against an earlier state.
    return c.LabelsAPI.UpdateLabel(std::move(ctx), id)
        .Body(internal::KeyValueBody(NewDtoUpdateLabelRequest(), plan))
        .Execute();
  }
  static auto Delete(const APIClient& c, Context ctx, const std::string& id) {
    return c.LabelsAPI.DeleteLabel(std::move(ctx), id).Execute();
  }
  static void mapRespToState(const DtoLabelResponse& resp, Model& model) {
    // The schema is made from the same DtoLabelResponse record type, so attributes and mapping
    // belong together.
    MapRecord(KeyValueRecord<DtoLabelResponse>::kRows, resp, model);
  }
};

}  // namespace internal

class LabelResource final : public internal::KeyedResource<internal::LabelKind> {};

// Returns the base type because the header only forward-declares LabelResource.
std::unique_ptr<tfplugin::Resource> NewLabelResource() { return std::make_unique<LabelResource>(); }

}  // namespace zoderavi::provider
