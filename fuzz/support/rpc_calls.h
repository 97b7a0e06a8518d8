// The Provider RPCs by number, for the RPC fuzz target and its seeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <grpcpp/grpcpp.h>

#include "internal/tfplugin/grpc_provider_service.h"

namespace fuzzsupport {

inline constexpr int kMaxCalls = 16;

// One entry per RPC: X(number, message name, method name).
#define FUZZ_PROVIDER_RPCS(X)                                             \
  X(0, ProviderMetadata, GetMetadata)                                     \
  X(1, GetProviderSchema, GetProviderSchema)                              \
  X(2, ValidateProviderConfig, ValidateProviderConfig)                    \
  X(3, ValidateResourceConfig, ValidateResourceConfig)                    \
  X(4, ValidateDataResourceConfig, ValidateDataResourceConfig)            \
  X(5, UpgradeResourceState, UpgradeResourceState)                        \
  X(6, ConfigureProvider, ConfigureProvider)                              \
  X(7, ReadResource, ReadResource)                                        \
  X(8, PlanResourceChange, PlanResourceChange)                            \
  X(9, ApplyResourceChange, ApplyResourceChange)                          \
  X(10, ImportResourceState, ImportResourceState)                         \
  X(11, MoveResourceState, MoveResourceState)                             \
  X(12, ReadDataSource, ReadDataSource)                                   \
  X(13, GetFunctions, GetFunctions)                                       \
  X(14, StopProvider, StopProvider)                                       \
  X(15, GetResourceIdentitySchemas, GetResourceIdentitySchemas)           \
  X(16, UpgradeResourceIdentity, UpgradeResourceIdentity)                 \
  X(17, ValidateEphemeralResourceConfig, ValidateEphemeralResourceConfig) \
  X(18, OpenEphemeralResource, OpenEphemeralResource)                     \
  X(19, RenewEphemeralResource, RenewEphemeralResource)                   \
  X(20, CloseEphemeralResource, CloseEphemeralResource)

// Has to equal the number of entries in FUZZ_PROVIDER_RPCS, which are numbered from 0 without
// gaps. An entry numbered 21 added without raising this would not be reached, because the modulus
// stops at 20. Raising it also changes which RPC a larger byte selects, so stored inputs can
// change meaning.
inline constexpr int kRpcCount = 21;

// Parses `request` as the request of RPC `rpc % kRpcCount` and calls it; an
// unparsable request is skipped (answers OK).
inline grpc::Status CallRpc(tfplugin::internal::GrpcProviderService& service, std::uint8_t rpc,
                            std::string_view request) {
  // The remainder lies in 0 to 20, so every byte value selects an RPC: 20 gives
  // CloseEphemeralResource, 21 wraps to 0, and 255 gives 3, ValidateResourceConfig.
  switch (rpc % kRpcCount) {
// The message name picks the Request and Response types and the method name picks the handler;
// entry 0 needs both because they differ there. The handler is called directly with a null server
// context, so it has no call metadata or deadline to read. An empty request parses as a message
// with default fields and still reaches the handler.
#define FUZZ_CALL(number, message, method)                                                              \
  case number: {                                                                                        \
    tfplugin6::message::Request req;                                                                    \
    if (!req.ParseFromArray(request.data(), static_cast<int>(request.size()))) return grpc::Status::OK; \
    tfplugin6::message::Response resp;                                                                  \
    return service.method(nullptr, &req, &resp);                                                        \
  }
    // Expands to one case per entry. Two entries with the same number would be duplicate case
    // labels and fail to compile.
    FUZZ_PROVIDER_RPCS(FUZZ_CALL)
#undef FUZZ_CALL
  }
  // Each case returns by itself, so this is reached only when a remainder has no entry in the
  // list.
  return grpc::Status::OK;
}

}  // namespace fuzzsupport
