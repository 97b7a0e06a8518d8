// The framework's side of the Provider service: the rules that hold between
// the host and the provider's object types (which type answers, how values
// are read against its schema, what an operation's response starts from, what
// the host is never given), on plain C++ requests and responses. It knows no
// protobuf; grpc_provider_service.h carries it over the wire.
//
// Thread-safe: the host runs several calls at once.
#pragma once

#include <any>
#include <atomic>
#include <memory>
#include <mutex>

#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/provider_catalog.h"
#include "internal/tfplugin/rpc.h"

namespace tfplugin::internal {

// The error diagnostic for anything a call throws: a bug, never the host's fault.
Diagnostic UnexpectedError(const char* rpc_name);

class ProviderServer {
 public:
  explicit ProviderServer(const ProviderFactory& factory);

  // Cancels every operation in flight; later operations start uncancelled.
  void StopOperations();

  // Every call answers; failures travel as diagnostics, and anything thrown
  // on the way becomes one.
  rpc::GetMetadata::Response GetMetadata(const rpc::GetMetadata::Request& req, const rpc::CallInfo& call);
  rpc::GetProviderSchema::Response GetProviderSchema(const rpc::GetProviderSchema::Request& req,
                                                     const rpc::CallInfo& call);
  rpc::ValidateProviderConfig::Response ValidateProviderConfig(const rpc::ValidateProviderConfig::Request& req,
                                                               const rpc::CallInfo& call);
  rpc::ValidateResourceConfig::Response ValidateResourceConfig(const rpc::ValidateResourceConfig::Request& req,
                                                               const rpc::CallInfo& call);
  rpc::ValidateDataResourceConfig::Response ValidateDataResourceConfig(
      const rpc::ValidateDataResourceConfig::Request& req, const rpc::CallInfo& call);
  rpc::UpgradeResourceState::Response UpgradeResourceState(const rpc::UpgradeResourceState::Request& req,
                                                           const rpc::CallInfo& call);
  rpc::GetResourceIdentitySchemas::Response GetResourceIdentitySchemas(
      const rpc::GetResourceIdentitySchemas::Request& req, const rpc::CallInfo& call);
  rpc::UpgradeResourceIdentity::Response UpgradeResourceIdentity(const rpc::UpgradeResourceIdentity::Request& req,
                                                                 const rpc::CallInfo& call);
  rpc::ConfigureProvider::Response ConfigureProvider(const rpc::ConfigureProvider::Request& req,
                                                     const rpc::CallInfo& call);
  rpc::ReadResource::Response ReadResource(const rpc::ReadResource::Request& req, const rpc::CallInfo& call);
  rpc::PlanResourceChange::Response PlanResourceChange(const rpc::PlanResourceChange::Request& req,
                                                       const rpc::CallInfo& call);
  rpc::ApplyResourceChange::Response ApplyResourceChange(const rpc::ApplyResourceChange::Request& req,
                                                         const rpc::CallInfo& call);
  rpc::ImportResourceState::Response ImportResourceState(const rpc::ImportResourceState::Request& req,
                                                         const rpc::CallInfo& call);
  rpc::MoveResourceState::Response MoveResourceState(const rpc::MoveResourceState::Request& req,
                                                     const rpc::CallInfo& call);
  rpc::ReadDataSource::Response ReadDataSource(const rpc::ReadDataSource::Request& req, const rpc::CallInfo& call);
  rpc::GetFunctions::Response GetFunctions(const rpc::GetFunctions::Request& req, const rpc::CallInfo& call);
  rpc::StopProvider::Response StopProvider(const rpc::StopProvider::Request& req, const rpc::CallInfo& call);
  rpc::ValidateEphemeralResourceConfig::Response ValidateEphemeralResourceConfig(
      const rpc::ValidateEphemeralResourceConfig::Request& req, const rpc::CallInfo& call);
  rpc::OpenEphemeralResource::Response OpenEphemeralResource(const rpc::OpenEphemeralResource::Request& req,
                                                             const rpc::CallInfo& call);
  rpc::RenewEphemeralResource::Response RenewEphemeralResource(const rpc::RenewEphemeralResource::Request& req,
                                                               const rpc::CallInfo& call);
  rpc::CloseEphemeralResource::Response CloseEphemeralResource(const rpc::CloseEphemeralResource::Request& req,
                                                               const rpc::CallInfo& call);
  rpc::ValidateListResourceConfig::Response ValidateListResourceConfig(
      const rpc::ValidateListResourceConfig::Request& req, const rpc::CallInfo& call);
  // Sends each object as the list type finds it, at most `limit`; diagnostics
  // that end the listing go last, as an event of their own. Returns every
  // diagnostic sent (for the log).
  Diagnostics ListResource(const rpc::ListResource::Request& req, const rpc::CallInfo& call,
                           const rpc::ListResource::Send& send);
  rpc::GenerateResourceConfig::Response GenerateResourceConfig(const rpc::GenerateResourceConfig::Request& req,
                                                               const rpc::CallInfo& call);

 private:
  struct ProviderData {
    std::any resource_data;
    std::any data_source_data;
    std::any ephemeral_resource_data;
    std::shared_ptr<const TextMask> mask;  // null: none
  };

  // Every call with diagnostics passes through here: `body` fills the response.
  template <class Response, class Body>
  Response Run(const char* rpc_name, Body&& body);

  // Cancelled by StopOperations and by the host.
  CallContext ContextFor(const rpc::CallInfo& call);
  ProviderData CurrentData();
  std::shared_ptr<const TextMask> CurrentMask();
  // A fresh, configured instance of the type; null when that failed (diagnostics say why).
  template <class Entry>
  std::unique_ptr<typename KindOf<Entry>::Instance> NewInstance(const Entry& type, const CallContext& ctx,
                                                                Diagnostics& diags);
  // The delete, create or update that an apply asks for, on values read; the
  // state the resource answered, or nothing when the prior state stays.
  std::optional<TfObject> ApplyChange(const ResourceType& type, const CallContext& ctx, const Value& prior,
                                      const Value& planned, const Value& config, const TfObject& identity,
                                      rpc::ApplyResourceChange::Response& resp);
  // The validation of an object type's configuration against its schema.
  template <class Entry, class Response, class Request>
  Response ValidateTypeConfig(const char* rpc_name, const Request& req);

  const ProviderCatalog catalog_;

  std::mutex stop_mu_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex configure_mu_;  // one provider Configure at a time
  std::mutex data_mu_;
  ProviderData data_;
};

}  // namespace tfplugin::internal
