// The Provider service of protocol 6: each RPC converts the request, calls the
// framework and the provider's object types, and converts the answer back.
// Failures always travel as diagnostics; every RPC answers OK.
#pragma once

#include <any>
#include <atomic>
#include <memory>
#include <mutex>

#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/proto/tfplugin6.grpc.pb.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/provider_catalog.h"

namespace tfplugin::internal {

class GrpcProviderService final : public tfplugin6::Provider::Service {
 public:
  explicit GrpcProviderService(const ProviderFactory& factory);

  // Cancels every operation in flight; later operations start uncancelled.
  void StopOperations();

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

 private:
  struct ProviderData {
    std::any resource_data;
    std::any data_source_data;
  };

  CallContext ContextFor(grpc::ServerContext* c);
  ProviderData CurrentData();
  // A fresh, configured instance of the type; null when that failed (diagnostics say why).
  std::unique_ptr<Resource> NewResource(const ResourceType& type, const CallContext& ctx, Diagnostics& diags);
  std::unique_ptr<DataSource> NewDataSource(const DataSourceType& type, const CallContext& ctx, Diagnostics& diags);

  const ProviderCatalog catalog_;

  std::mutex stop_mu_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex configure_mu_;  // one provider Configure at a time
  std::mutex data_mu_;
  ProviderData data_;
};

}  // namespace tfplugin::internal
