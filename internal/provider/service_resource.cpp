/*
 * Implements the naming, client setup and import shared by the managed resources, mostly by
 * handing the request to ObjectFrame.
 */
#include "internal/provider/service_resource.h"

namespace zoderavi::provider::internal {

void ServiceResource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  // The suffix brings its own underscore: "zoderavi" and "_server" give "zoderavi_server".
  resp.type_name = req.provider_type_name + suffix_;
}

void ServiceResource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                                tfplugin::ConfigureResponse&) {
  ConfigureFrom(req);
}

void ServiceResource::ImportState(const tfplugin::CallContext&, const tfplugin::ImportStateRequest& req,
                                  tfplugin::ImportStateResponse& resp) {
  ImportStateByID(req, resp);
}

}  // namespace zoderavi::provider::internal
