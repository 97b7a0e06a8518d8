/*
 * Supplies what is particular to annotations to the shared keyed resource: names, schema, the four
 * service calls and the mapping of an answer into the model. Create and Update both build their
 * body from the plan through KeyValueBody, differing in the request type; Get, Update and Delete
 * address the object by id. The resource class adds nothing to its base.
 */
#include "internal/provider/resource_annotation.h"

#include <string>
#include <utility>

#include "internal/provider/keyed_resource.h"
#include "zoderavi/model/model_dto_annotation_response.h"
#include "zoderavi/model/model_dto_create_annotation_request.h"
#include "zoderavi/model/model_dto_update_annotation_request.h"

namespace zoderavi::provider {
namespace internal {

struct AnnotationKind {
  using Model = annotationResModel;
  static constexpr const char* kSuffix = "_annotation";
  static constexpr const char* kNoun = "annotation";

  static tfplugin::Schema Schema() { return KeyValueResourceSchema<DtoAnnotationResponse>(kNoun); }
  static auto Create(const APIClient& c, Context ctx, const Model& plan) {
    return c.AnnotationsAPI.CreateAnnotation(std::move(ctx))
        .Body(internal::KeyValueBody(NewDtoCreateAnnotationRequest(), plan))
        .Execute();
  }
  static auto Get(const APIClient& c, Context ctx, const std::string& id) {
    return c.AnnotationsAPI.GetAnnotation(std::move(ctx), id).Execute();
  }
  static auto Update(const APIClient& c, Context ctx, const std::string& id, const Model& plan) {
    return c.AnnotationsAPI.UpdateAnnotation(std::move(ctx), id)
        .Body(internal::KeyValueBody(NewDtoUpdateAnnotationRequest(), plan))
        .Execute();
  }
  static auto Delete(const APIClient& c, Context ctx, const std::string& id) {
    return c.AnnotationsAPI.DeleteAnnotation(std::move(ctx), id).Execute();
  }
  // Overwrites each field whose row has a getter, so one absent from the answer becomes null
  // instead of keeping its old value; fields without a getter stay as the caller left them.
  static void mapRespToState(const DtoAnnotationResponse& resp, Model& model) {
    MapRecord(KeyValueRecord<DtoAnnotationResponse>::kRows, resp, model);
  }
};

}  // namespace internal

class AnnotationResource final : public internal::KeyedResource<internal::AnnotationKind> {};

std::unique_ptr<tfplugin::Resource> NewAnnotationResource() { return std::make_unique<AnnotationResource>(); }

}  // namespace zoderavi::provider
