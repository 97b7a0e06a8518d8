// zoderavi_server: one server of the configured organisation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/provider/server_record.h"
#include "internal/provider/service_resource.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_server_response.h"

namespace zoderavi::provider {

class ServerResource : public internal::ServiceResource, public tfplugin::ResourceWithModifyPlan {
 public:
  ServerResource() : ServiceResource("_server", "server") {}
  void Schema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  void Create(const tfplugin::CallContext& ctx, const tfplugin::CreateRequest& req,
              tfplugin::CreateResponse& resp) override;
  void Read(const tfplugin::CallContext& ctx, const tfplugin::ReadRequest& req, tfplugin::ReadResponse& resp) override;
  void Update(const tfplugin::CallContext& ctx, const tfplugin::UpdateRequest& req,
              tfplugin::UpdateResponse& resp) override;
  void Delete(const tfplugin::CallContext& ctx, const tfplugin::DeleteRequest& req,
              tfplugin::DeleteResponse& resp) override;
  void ModifyPlan(const tfplugin::CallContext& ctx, const tfplugin::ModifyPlanRequest& req,
                  tfplugin::ModifyPlanResponse& resp) override;
};

std::unique_ptr<tfplugin::Resource> NewServerResource();

namespace internal {

// Absent when null or unknown, otherwise the text unchanged (not trimmed).
std::optional<std::string> stringPtrFromAttr(const tfplugin::String& value);
// `a` trimmed and lower-cased when that is not empty; otherwise `b` trimmed
// and lower-cased, or the empty text when `b` is null or unknown.
std::string firstNonEmptyLower(const tfplugin::String& a, const tfplugin::String& b);
// firstNonEmptyLower without the lower-casing.
std::string firstNonEmptyTrim(const tfplugin::String& a, const tfplugin::String& b);
// Overwrites the eleven attributes that come from the answer (ServerRecord); "raw" is the caller's.
void mapRespToState(const DtoServerResponse& resp, serverResModel& model);
// The state a read stores from the record: the eleven attributes and "raw".
serverResModel ServerStateOf(const DtoServerResponse& record);

}  // namespace internal
}  // namespace zoderavi::provider
