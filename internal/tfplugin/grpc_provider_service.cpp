/*
 * Answers the host's calls by turning a protocol request into the framework's own type, running
 * the matching ProviderServer method and turning its result back into a protocol message. Most
 * handlers only pass a member pointer to Unary, which also logs the call and repairs strings. The
 * metadata and schema handlers go through Fixed, which keeps the first answer made and copies it
 * for later calls, while FixedBytes hands out the same kept answer already encoded. ListResource
 * streams events instead. The handlers return an OK status, and Unary reports failures inside the
 * answer.
 */
#include "internal/tfplugin/grpc_provider_service.h"

#include <string>
#include <string_view>
#include <utility>

#include "internal/tfplugin/convert.h"
#include "internal/tfplugin/proto_strings.h"
#include "internal/tfplugin/rpc_convert.h"
#include "internal/tfplugin/rpc_log.h"

namespace tfplugin::internal {

GrpcProviderService::GrpcProviderService(const ProviderFactory& factory) : server_(factory) {}

// The usual form: the answer is converted by whichever ToProto overload fits Response. It is
// passed as an rvalue, so that large values can be moved into the message instead of copied.
template <class Request, class Response, class ProtoRequest, class ProtoResponse>
grpc::Status GrpcProviderService::Unary(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                                        Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&)) {
  return Unary(rpc_name, c, in, out, method,
               [](Response&& resp, ProtoResponse* proto) { ToProto(std::move(resp), proto); });
}

// Runs one call from request to answer. `convert` receives the response as an rvalue and fills
// `out`; Fixed passes its own to keep the answer as well. The template arguments are deduced from
// the member pointer and the two messages, so a handler names no types.
template <class Request, class Response, class ProtoRequest, class ProtoResponse, class Convert>
grpc::Status GrpcProviderService::Unary(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                                        Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&),
                                        Convert convert) {
  std::string_view type_name;
  // Chosen at compile time, because naming an accessor the message lacks would not compile. A
  // request with neither field is logged with an empty type name.
  if constexpr (requires { in->type_name(); }) {
    type_name = in->type_name();
  } else if constexpr (requires { in->target_type_name(); }) {
    type_name = in->target_type_name();
  }
  const RpcLog log(rpc_name, type_name);
  // The context is null when FixedBytes makes the call, which then never counts as cancelled. The
  // function holds the bare pointer, so it is good only while the handler runs.
  const rpc::CallInfo call{[c] { return c != nullptr && c->IsCancelled(); }, log.request_id()};
  // Tells the catch block whether the outcome is already in the log, so that a call is not logged
  // twice when only the conversion of its answer fails.
  bool served = false;
  try {
    // The request is the call's own until it ends, and nothing reads it after
    // the conversion: its values' bytes are moved out, to go once decoded.
    auto& request = const_cast<ProtoRequest&>(*in);
    Response resp = (server_.*method)(FromProto(std::move(request)), call);
    // A response reports either a list of diagnostics or a single error text; the log takes
    // whichever it has.
    if constexpr (requires { resp.diagnostics; }) {
      log.Served(resp.diagnostics);
    } else {
      log.Served(resp.error);
    }
    // Set after the logging and before the conversion: a throw in `convert` must find it true, and
    // a throw in FromProto or the method must find it false.
    served = true;
    convert(std::move(resp), out);
  } catch (...) {
    if (!served) log.Served(UnexpectedError(rpc_name).detail);
    // The server catches what the provider throws; this is for the conversions
    // themselves (memory), so that the host still gets an answer.
    if constexpr (requires { out->mutable_diagnostics(); }) {
      // Added to whatever `convert` wrote before it threw, since `out` is not cleared.
      ToProto(UnexpectedError(rpc_name), out->add_diagnostics());
    } else {
      out->set_error(UnexpectedError(rpc_name).detail);
    }
  }
  // The host refuses a whole answer over one string that is not UTF-8 (a
  // service's Latin-1 error page quoted in a detail, say).
  MakeStringsValidUtf8(*out);
  // OK even after a failure, because the host finds the error in the message itself.
  return grpc::Status::OK;
}

// Serves an answer that does not change while the process runs. Calls that arrive before `ready`
// is set each run the provider's method, but only one result is kept: if two race, the first
// through call_once fills `fixed`, the second waits there, drops its own result and copies the
// first's.
template <class Request, class Response, class ProtoRequest, class ProtoResponse>
grpc::Status GrpcProviderService::Fixed(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                                        Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&),
                                        FixedAnswer<ProtoResponse>& fixed) {
  // The acquire pairs with the release store below: whoever reads true also sees the finished
  // diagnostics, answer and bytes, and may read them without a lock because they are not written
  // again.
  if (fixed.ready.load(std::memory_order_acquire)) {
    const RpcLog log(rpc_name, {});
    // A call served from the kept answer is logged with the diagnostics of the call that made it.
    log.Served(fixed.diagnostics);
    out->CopyFrom(fixed.answer);
    return grpc::Status::OK;
  }
  return Unary(rpc_name, c, in, out, method, [&fixed](Response&& answer, ProtoResponse* proto) {
    std::call_once(fixed.once, [&] {
      // Copied before the next line moves the answer's contents away.
      fixed.diagnostics = answer.diagnostics;
      ToProto(std::move(answer), &fixed.answer);
      // Must come before the encoding: `bytes` go to the host directly, without passing through
      // the repair at the end of Unary.
      MakeStringsValidUtf8(fixed.answer);
      fixed.bytes = grpc::Slice(fixed.answer.SerializeAsString());
      // Stored last, so that no reader finds a half-filled answer. If anything above throws, it
      // stays false, and Unary's catch reports the error in that call's own message.
      fixed.ready.store(true, std::memory_order_release);
    });
    // Outside call_once, so that a call which lost the race also gets the kept answer.
    proto->CopyFrom(fixed.answer);
  });
}

// Gives the encoded answer, making it first if need be. `call` is the ordinary handler, run here
// for its side effect of filling `fixed`; on success its own message is thrown away.
template <class ProtoRequest, class ProtoResponse>
grpc::ByteBuffer GrpcProviderService::FixedBytes(const char* rpc_name, FixedAnswer<ProtoResponse>& fixed,
                                                 grpc::Status (GrpcProviderService::*call)(Ctx*, const ProtoRequest*,
                                                                                           ProtoResponse*)) {
  // The handler is skipped on this path, so the call has to be logged here; on the other path the
  // handler logs it.
  if (fixed.ready.load(std::memory_order_acquire)) {
    const RpcLog log(rpc_name, {});
    log.Served(fixed.diagnostics);
  } else {
    const ProtoRequest req;
    ProtoResponse answer;
    (this->*call)(nullptr, &req, &answer);  // makes the answer, and logs the call
    // Not made (the conversion failed): this call's answer holds the error.
    if (!fixed.ready.load(std::memory_order_acquire)) {
      // The error is encoded for this call alone and not kept, so a later call tries again. The
      // buffer holds its own reference to the slice, which may therefore go out of scope.
      grpc::Slice error(answer.SerializeAsString());
      return grpc::ByteBuffer(&error, 1);
    }
  }
  // The buffer refers to the bytes; nothing is copied.
  return grpc::ByteBuffer(&fixed.bytes, 1);
}

// Shares `metadata_` with the GetMetadata handler, so whichever is called first makes the answer
// for both. The name passed here matches the handler's, so the log reads the same on either path.
grpc::ByteBuffer GrpcProviderService::MetadataBytes() {
  return FixedBytes("GetMetadata", metadata_, &GrpcProviderService::GetMetadata);
}

grpc::ByteBuffer GrpcProviderService::ProviderSchemaBytes() {
  return FixedBytes("GetProviderSchema", schema_, &GrpcProviderService::GetProviderSchema);
}

grpc::Status GrpcProviderService::GetMetadata(Ctx* c, const tfplugin6::ProviderMetadata::Request* req,
                                              tfplugin6::ProviderMetadata::Response* resp) {
  return Fixed("GetMetadata", c, req, resp, &ProviderServer::GetMetadata, metadata_);
}

// The kept message is copied into `resp` on each call through here; ProviderSchemaBytes avoids
// that copy.
grpc::Status GrpcProviderService::GetProviderSchema(Ctx* c, const tfplugin6::GetProviderSchema::Request* req,
                                                    tfplugin6::GetProviderSchema::Response* resp) {
  return Fixed("GetProviderSchema", c, req, resp, &ProviderServer::GetProviderSchema, schema_);
}

// From here on, a handler that calls Unary differs from its neighbours only in the log name and
// the member pointer. The name is a plain string that the compiler does not check against the
// method, so the two must be kept in step by hand.
grpc::Status GrpcProviderService::ValidateProviderConfig(Ctx* c, const tfplugin6::ValidateProviderConfig::Request* req,
                                                         tfplugin6::ValidateProviderConfig::Response* resp) {
  return Unary("ValidateProviderConfig", c, req, resp, &ProviderServer::ValidateProviderConfig);
}

grpc::Status GrpcProviderService::ValidateResourceConfig(Ctx* c, const tfplugin6::ValidateResourceConfig::Request* req,
                                                         tfplugin6::ValidateResourceConfig::Response* resp) {
  return Unary("ValidateResourceConfig", c, req, resp, &ProviderServer::ValidateResourceConfig);
}

grpc::Status GrpcProviderService::ValidateDataResourceConfig(Ctx* c,
                                                             const tfplugin6::ValidateDataResourceConfig::Request* req,
                                                             tfplugin6::ValidateDataResourceConfig::Response* resp) {
  return Unary("ValidateDataResourceConfig", c, req, resp, &ProviderServer::ValidateDataResourceConfig);
}

grpc::Status GrpcProviderService::UpgradeResourceState(Ctx* c, const tfplugin6::UpgradeResourceState::Request* req,
                                                       tfplugin6::UpgradeResourceState::Response* resp) {
  return Unary("UpgradeResourceState", c, req, resp, &ProviderServer::UpgradeResourceState);
}

grpc::Status GrpcProviderService::GetResourceIdentitySchemas(Ctx* c,
                                                             const tfplugin6::GetResourceIdentitySchemas::Request* req,
                                                             tfplugin6::GetResourceIdentitySchemas::Response* resp) {
  return Unary("GetResourceIdentitySchemas", c, req, resp, &ProviderServer::GetResourceIdentitySchemas);
}

grpc::Status GrpcProviderService::UpgradeResourceIdentity(Ctx* c,
                                                          const tfplugin6::UpgradeResourceIdentity::Request* req,
                                                          tfplugin6::UpgradeResourceIdentity::Response* resp) {
  return Unary("UpgradeResourceIdentity", c, req, resp, &ProviderServer::UpgradeResourceIdentity);
}

// Unary moves the request's contents out during conversion, so nothing may read `req` after this
// call.
grpc::Status GrpcProviderService::ConfigureProvider(Ctx* c, const tfplugin6::ConfigureProvider::Request* req,
                                                    tfplugin6::ConfigureProvider::Response* resp) {
  return Unary("ConfigureProvider", c, req, resp, &ProviderServer::ConfigureProvider);
}

grpc::Status GrpcProviderService::ReadResource(Ctx* c, const tfplugin6::ReadResource::Request* req,
                                               tfplugin6::ReadResource::Response* resp) {
  return Unary("ReadResource", c, req, resp, &ProviderServer::ReadResource);
}

grpc::Status GrpcProviderService::PlanResourceChange(Ctx* c, const tfplugin6::PlanResourceChange::Request* req,
                                                     tfplugin6::PlanResourceChange::Response* resp) {
  return Unary("PlanResourceChange", c, req, resp, &ProviderServer::PlanResourceChange);
}

// A change that fails still comes back with an OK status; the host learns of it from the
// diagnostics in `resp`.
grpc::Status GrpcProviderService::ApplyResourceChange(Ctx* c, const tfplugin6::ApplyResourceChange::Request* req,
                                                      tfplugin6::ApplyResourceChange::Response* resp) {
  return Unary("ApplyResourceChange", c, req, resp, &ProviderServer::ApplyResourceChange);
}

grpc::Status GrpcProviderService::ImportResourceState(Ctx* c, const tfplugin6::ImportResourceState::Request* req,
                                                      tfplugin6::ImportResourceState::Response* resp) {
  return Unary("ImportResourceState", c, req, resp, &ProviderServer::ImportResourceState);
}

// The request names a source and a target type; the target is the one that reaches the log.
grpc::Status GrpcProviderService::MoveResourceState(Ctx* c, const tfplugin6::MoveResourceState::Request* req,
                                                    tfplugin6::MoveResourceState::Response* resp) {
  return Unary("MoveResourceState", c, req, resp, &ProviderServer::MoveResourceState);
}

grpc::Status GrpcProviderService::ReadDataSource(Ctx* c, const tfplugin6::ReadDataSource::Request* req,
                                                 tfplugin6::ReadDataSource::Response* resp) {
  return Unary("ReadDataSource", c, req, resp, &ProviderServer::ReadDataSource);
}

grpc::Status GrpcProviderService::GetFunctions(Ctx* c, const tfplugin6::GetFunctions::Request* req,
                                               tfplugin6::GetFunctions::Response* resp) {
  return Unary("GetFunctions", c, req, resp, &ProviderServer::GetFunctions);
}

// This response carries a single error text instead of diagnostics, so it takes the other branch
// in Unary, both for the log and for an unexpected exception.
grpc::Status GrpcProviderService::StopProvider(Ctx* c, const tfplugin6::StopProvider::Request* req,
                                               tfplugin6::StopProvider::Response* resp) {
  return Unary("StopProvider", c, req, resp, &ProviderServer::StopProvider);
}

grpc::Status GrpcProviderService::ValidateEphemeralResourceConfig(
    Ctx* c, const tfplugin6::ValidateEphemeralResourceConfig::Request* req,
    tfplugin6::ValidateEphemeralResourceConfig::Response* resp) {
  return Unary("ValidateEphemeralResourceConfig", c, req, resp, &ProviderServer::ValidateEphemeralResourceConfig);
}

grpc::Status GrpcProviderService::OpenEphemeralResource(Ctx* c, const tfplugin6::OpenEphemeralResource::Request* req,
                                                        tfplugin6::OpenEphemeralResource::Response* resp) {
  return Unary("OpenEphemeralResource", c, req, resp, &ProviderServer::OpenEphemeralResource);
}

grpc::Status GrpcProviderService::RenewEphemeralResource(Ctx* c, const tfplugin6::RenewEphemeralResource::Request* req,
                                                         tfplugin6::RenewEphemeralResource::Response* resp) {
  return Unary("RenewEphemeralResource", c, req, resp, &ProviderServer::RenewEphemeralResource);
}

grpc::Status GrpcProviderService::ValidateListResourceConfig(Ctx* c,
                                                             const tfplugin6::ValidateListResourceConfig::Request* req,
                                                             tfplugin6::ValidateListResourceConfig::Response* resp) {
  return Unary("ValidateListResourceConfig", c, req, resp, &ProviderServer::ValidateListResourceConfig);
}

// Cannot go through Unary, which fills one message per call: here the answer is a stream of
// events, written as the provider produces them. The request is converted from a const reference,
// so its contents stay in place for the whole call.
grpc::Status GrpcProviderService::ListResource(Ctx* c, const tfplugin6::ListResource::Request* req,
                                               grpc::ServerWriter<tfplugin6::ListResource::Event>* writer) {
  const RpcLog log("ListResource", req->type_name());
  const rpc::CallInfo call{[c] { return c != nullptr && c->IsCancelled(); }, log.request_id()};
  // One event in memory at a time: each is converted and written, then dropped.
  tfplugin6::ListResource::Event out;
  // The callback returns what Write returns, which is false once the stream is closed, so
  // ListResource can tell that the host no longer takes events. The diagnostics it returns are
  // used only for the log.
  Diagnostics sent = server_.ListResource(FromProto(*req), call, [&](rpc::ListResource::Event&& event) {
    // The one message is used again for each event; without this, fields of the previous event
    // could remain in the next.
    out.Clear();
    ToProto(std::move(event), &out);
    return writer->Write(out);
  });
  log.Served(sent);
  return grpc::Status::OK;
}

// Back to one request and one answer, with the logging, error handling and string repair of Unary.
grpc::Status GrpcProviderService::GenerateResourceConfig(Ctx* c, const tfplugin6::GenerateResourceConfig::Request* req,
                                                         tfplugin6::GenerateResourceConfig::Response* resp) {
  return Unary("GenerateResourceConfig", c, req, resp, &ProviderServer::GenerateResourceConfig);
}

grpc::Status GrpcProviderService::CloseEphemeralResource(Ctx* c, const tfplugin6::CloseEphemeralResource::Request* req,
                                                         tfplugin6::CloseEphemeralResource::Response* resp) {
  return Unary("CloseEphemeralResource", c, req, resp, &ProviderServer::CloseEphemeralResource);
}

}  // namespace tfplugin::internal
