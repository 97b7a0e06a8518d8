// The Provider service of protocol 6 over gRPC. Each RPC converts the
// request (rpc_convert.h), asks the framework's ProviderServer, and converts
// the answer back; the rules live in ProviderServer. Every RPC answers OK:
// failures travel as diagnostics. GetMetadata and GetProviderSchema reach
// the server through FixedCalls (fixed_calls.h), as the bytes of answers made
// once.
#pragma once

#include <atomic>
#include <mutex>

#include "internal/tfplugin/proto/tfplugin6.grpc.pb.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/provider_server.h"

namespace tfplugin::internal {

class GrpcProviderService final
    : public tfplugin6::Provider::WithRawMethod_GetMetadata<
          tfplugin6::Provider::WithRawMethod_GetProviderSchema<tfplugin6::Provider::Service>> {
 public:
  explicit GrpcProviderService(const ProviderFactory& factory);

  // The encoded answers of GetMetadata and GetProviderSchema, made by the
  // first call and shared by every later one (each call is logged as served).
  grpc::ByteBuffer MetadataBytes();
  grpc::ByteBuffer ProviderSchemaBytes();

  // Cancels every operation in flight; later operations start uncancelled.
  void StopOperations() { server_.StopOperations(); }

  using Ctx = grpc::ServerContext;
  grpc::Status GetMetadata(Ctx* c, const tfplugin6::ProviderMetadata::Request* req,
                           tfplugin6::ProviderMetadata::Response* resp) override;
  grpc::Status GetProviderSchema(Ctx* c, const tfplugin6::GetProviderSchema::Request* req,
                                 tfplugin6::GetProviderSchema::Response* resp) override;
  grpc::Status ValidateProviderConfig(Ctx* c, const tfplugin6::ValidateProviderConfig::Request* req,
                                      tfplugin6::ValidateProviderConfig::Response* resp) override;
  grpc::Status ValidateResourceConfig(Ctx* c, const tfplugin6::ValidateResourceConfig::Request* req,
                                      tfplugin6::ValidateResourceConfig::Response* resp) override;
  grpc::Status ValidateDataResourceConfig(Ctx* c, const tfplugin6::ValidateDataResourceConfig::Request* req,
                                          tfplugin6::ValidateDataResourceConfig::Response* resp) override;
  grpc::Status UpgradeResourceState(Ctx* c, const tfplugin6::UpgradeResourceState::Request* req,
                                    tfplugin6::UpgradeResourceState::Response* resp) override;
  grpc::Status GetResourceIdentitySchemas(Ctx* c, const tfplugin6::GetResourceIdentitySchemas::Request* req,
                                          tfplugin6::GetResourceIdentitySchemas::Response* resp) override;
  grpc::Status UpgradeResourceIdentity(Ctx* c, const tfplugin6::UpgradeResourceIdentity::Request* req,
                                       tfplugin6::UpgradeResourceIdentity::Response* resp) override;
  grpc::Status ConfigureProvider(Ctx* c, const tfplugin6::ConfigureProvider::Request* req,
                                 tfplugin6::ConfigureProvider::Response* resp) override;
  grpc::Status ReadResource(Ctx* c, const tfplugin6::ReadResource::Request* req,
                            tfplugin6::ReadResource::Response* resp) override;
  grpc::Status PlanResourceChange(Ctx* c, const tfplugin6::PlanResourceChange::Request* req,
                                  tfplugin6::PlanResourceChange::Response* resp) override;
  grpc::Status ApplyResourceChange(Ctx* c, const tfplugin6::ApplyResourceChange::Request* req,
                                   tfplugin6::ApplyResourceChange::Response* resp) override;
  grpc::Status ImportResourceState(Ctx* c, const tfplugin6::ImportResourceState::Request* req,
                                   tfplugin6::ImportResourceState::Response* resp) override;
  grpc::Status MoveResourceState(Ctx* c, const tfplugin6::MoveResourceState::Request* req,
                                 tfplugin6::MoveResourceState::Response* resp) override;
  grpc::Status ReadDataSource(Ctx* c, const tfplugin6::ReadDataSource::Request* req,
                              tfplugin6::ReadDataSource::Response* resp) override;
  grpc::Status GetFunctions(Ctx* c, const tfplugin6::GetFunctions::Request* req,
                            tfplugin6::GetFunctions::Response* resp) override;
  grpc::Status StopProvider(Ctx* c, const tfplugin6::StopProvider::Request* req,
                            tfplugin6::StopProvider::Response* resp) override;
  grpc::Status ValidateEphemeralResourceConfig(Ctx* c, const tfplugin6::ValidateEphemeralResourceConfig::Request* req,
                                               tfplugin6::ValidateEphemeralResourceConfig::Response* resp) override;
  grpc::Status OpenEphemeralResource(Ctx* c, const tfplugin6::OpenEphemeralResource::Request* req,
                                     tfplugin6::OpenEphemeralResource::Response* resp) override;
  grpc::Status RenewEphemeralResource(Ctx* c, const tfplugin6::RenewEphemeralResource::Request* req,
                                      tfplugin6::RenewEphemeralResource::Response* resp) override;
  grpc::Status CloseEphemeralResource(Ctx* c, const tfplugin6::CloseEphemeralResource::Request* req,
                                      tfplugin6::CloseEphemeralResource::Response* resp) override;
  grpc::Status ValidateListResourceConfig(Ctx* c, const tfplugin6::ValidateListResourceConfig::Request* req,
                                          tfplugin6::ValidateListResourceConfig::Response* resp) override;
  // Server streaming: each event is written as the list type finds it.
  grpc::Status ListResource(Ctx* c, const tfplugin6::ListResource::Request* req,
                            grpc::ServerWriter<tfplugin6::ListResource::Event>* writer) override;
  grpc::Status GenerateResourceConfig(Ctx* c, const tfplugin6::GenerateResourceConfig::Request* req,
                                      tfplugin6::GenerateResourceConfig::Response* resp) override;

 private:
  // Every RPC passes through here: convert in, call `method`, convert out.
  // `convert` turns the answer into its protobuf form (ToProto by default).
  template <class Request, class Response, class ProtoRequest, class ProtoResponse, class Convert>
  grpc::Status Unary(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                     Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&), Convert convert);
  // Request and Response are deduced from the member pointer, so a handler only has to name the
  // ProviderServer method. This is a separate overload because a default argument takes no part in
  // deducing the type Convert.
  template <class Request, class Response, class ProtoRequest, class ProtoResponse>
  grpc::Status Unary(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                     Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&));

  // An answer that is the same for the life of the process (the catalog is
  // fixed): the first call makes and converts it, every later one copies it
  // without asking the server.
  template <class ProtoResponse>
  struct FixedAnswer {
    std::once_flag once;
    std::atomic<bool> ready{false};
    ProtoResponse answer;
    grpc::Slice bytes;        // `answer`, encoded
    Diagnostics diagnostics;  // for the log of later calls
  };
  template <class Request, class Response, class ProtoRequest, class ProtoResponse>
  grpc::Status Fixed(const char* rpc_name, Ctx* c, const ProtoRequest* in, ProtoResponse* out,
                     Response (ProviderServer::*method)(const Request&, const rpc::CallInfo&),
                     FixedAnswer<ProtoResponse>& fixed);
  template <class ProtoRequest, class ProtoResponse>
  grpc::ByteBuffer FixedBytes(const char* rpc_name, FixedAnswer<ProtoResponse>& fixed,
                              grpc::Status (GrpcProviderService::*call)(Ctx*, const ProtoRequest*, ProtoResponse*));

  ProviderServer server_;
  FixedAnswer<tfplugin6::GetProviderSchema::Response> schema_;
  FixedAnswer<tfplugin6::ProviderMetadata::Response> metadata_;
};

}  // namespace tfplugin::internal
