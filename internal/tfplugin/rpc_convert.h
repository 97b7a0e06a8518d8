// Pure conversions between the protocol's RPC messages and the framework's
// plain requests and responses (rpc.h): one pair per RPC, no rules. A request
// converted from an rvalue gives up its values' bytes (they go once decoded).
#pragma once

#include "internal/tfplugin/proto/tfplugin6.pb.h"
#include "internal/tfplugin/rpc.h"

namespace tfplugin::internal {

// Declares two overload sets, FromProto and ToProto, in which the argument's message type picks
// the conversion, so a call site names no RPC. A request enters through FromProto, which returns a
// plain value; the answer leaves through ToProto, which fills a message the caller owns and passes
// by pointer. The parameter kind tells who keeps the data: a const reference leaves the source
// unchanged, while an rvalue reference accepts only a temporary or a source handed over with
// std::move. ToProto returns nothing, so a caller has no error result to check.
rpc::GetMetadata::Request FromProto(const tfplugin6::ProviderMetadata::Request& in);
// The only pair whose two sides differ in name: GetMetadata in the framework is ProviderMetadata
// in the protocol.
void ToProto(const rpc::GetMetadata::Response& resp, tfplugin6::ProviderMetadata::Response* out);
rpc::GetProviderSchema::Request FromProto(const tfplugin6::GetProviderSchema::Request& in);
void ToProto(const rpc::GetProviderSchema::Response& resp, tfplugin6::GetProviderSchema::Response* out);
rpc::ValidateProviderConfig::Request FromProto(const tfplugin6::ValidateProviderConfig::Request& in);
void ToProto(const rpc::ValidateProviderConfig::Response& resp, tfplugin6::ValidateProviderConfig::Response* out);
// A named request does not compile here without std::move, which makes the hand-over visible at
// the call site; its values must not be read from `in` afterwards.
rpc::ValidateResourceConfig::Request FromProto(tfplugin6::ValidateResourceConfig::Request&& in);
void ToProto(const rpc::ValidateResourceConfig::Response& resp, tfplugin6::ValidateResourceConfig::Response* out);
rpc::ValidateDataResourceConfig::Request FromProto(const tfplugin6::ValidateDataResourceConfig::Request& in);
void ToProto(const rpc::ValidateDataResourceConfig::Response& resp,
             tfplugin6::ValidateDataResourceConfig::Response* out);
rpc::UpgradeResourceState::Request FromProto(const tfplugin6::UpgradeResourceState::Request& in);
void ToProto(const rpc::UpgradeResourceState::Response& resp, tfplugin6::UpgradeResourceState::Response* out);
rpc::GetResourceIdentitySchemas::Request FromProto(const tfplugin6::GetResourceIdentitySchemas::Request& in);
void ToProto(const rpc::GetResourceIdentitySchemas::Response& resp,
             tfplugin6::GetResourceIdentitySchemas::Response* out);
rpc::UpgradeResourceIdentity::Request FromProto(const tfplugin6::UpgradeResourceIdentity::Request& in);
void ToProto(const rpc::UpgradeResourceIdentity::Response& resp, tfplugin6::UpgradeResourceIdentity::Response* out);
rpc::ConfigureProvider::Request FromProto(const tfplugin6::ConfigureProvider::Request& in);
void ToProto(const rpc::ConfigureProvider::Response& resp, tfplugin6::ConfigureProvider::Response* out);
rpc::ReadResource::Request FromProto(tfplugin6::ReadResource::Request&& in);
// The response is given up too, so anything still needed from `resp`, for a log entry say, must be
// read before this call.
void ToProto(rpc::ReadResource::Response&& resp, tfplugin6::ReadResource::Response* out);
rpc::PlanResourceChange::Request FromProto(tfplugin6::PlanResourceChange::Request&& in);
// Planning gives up only its request: `resp` is const here and can still be read after the
// conversion, unlike the responses of ReadResource and ApplyResourceChange.
void ToProto(const rpc::PlanResourceChange::Response& resp, tfplugin6::PlanResourceChange::Response* out);
rpc::ApplyResourceChange::Request FromProto(tfplugin6::ApplyResourceChange::Request&& in);
void ToProto(rpc::ApplyResourceChange::Response&& resp, tfplugin6::ApplyResourceChange::Response* out);
rpc::ImportResourceState::Request FromProto(const tfplugin6::ImportResourceState::Request& in);
// The reverse of planning: the request stays readable after its conversion, and the response is
// the side that is given up.
void ToProto(rpc::ImportResourceState::Response&& resp, tfplugin6::ImportResourceState::Response* out);
rpc::MoveResourceState::Request FromProto(const tfplugin6::MoveResourceState::Request& in);
void ToProto(const rpc::MoveResourceState::Response& resp, tfplugin6::MoveResourceState::Response* out);
rpc::ReadDataSource::Request FromProto(const tfplugin6::ReadDataSource::Request& in);
void ToProto(rpc::ReadDataSource::Response&& resp, tfplugin6::ReadDataSource::Response* out);
rpc::GetFunctions::Request FromProto(const tfplugin6::GetFunctions::Request& in);
void ToProto(const rpc::GetFunctions::Response& resp, tfplugin6::GetFunctions::Response* out);
rpc::StopProvider::Request FromProto(const tfplugin6::StopProvider::Request& in);
void ToProto(const rpc::StopProvider::Response& resp, tfplugin6::StopProvider::Response* out);
rpc::ValidateEphemeralResourceConfig::Request FromProto(const tfplugin6::ValidateEphemeralResourceConfig::Request& in);
void ToProto(const rpc::ValidateEphemeralResourceConfig::Response& resp,
             tfplugin6::ValidateEphemeralResourceConfig::Response* out);
rpc::OpenEphemeralResource::Request FromProto(const tfplugin6::OpenEphemeralResource::Request& in);
void ToProto(const rpc::OpenEphemeralResource::Response& resp, tfplugin6::OpenEphemeralResource::Response* out);
rpc::RenewEphemeralResource::Request FromProto(const tfplugin6::RenewEphemeralResource::Request& in);
void ToProto(const rpc::RenewEphemeralResource::Response& resp, tfplugin6::RenewEphemeralResource::Response* out);
rpc::CloseEphemeralResource::Request FromProto(const tfplugin6::CloseEphemeralResource::Request& in);
void ToProto(const rpc::CloseEphemeralResource::Response& resp, tfplugin6::CloseEphemeralResource::Response* out);
rpc::ValidateListResourceConfig::Request FromProto(const tfplugin6::ValidateListResourceConfig::Request& in);
void ToProto(const rpc::ValidateListResourceConfig::Response& resp,
             tfplugin6::ValidateListResourceConfig::Response* out);
rpc::ListResource::Request FromProto(const tfplugin6::ListResource::Request& in);
// Converts one event per call, as this RPC has no conversion for a whole response: three events
// take three calls, and each event is given up as it is converted.
void ToProto(rpc::ListResource::Event&& event, tfplugin6::ListResource::Event* out);
rpc::GenerateResourceConfig::Request FromProto(const tfplugin6::GenerateResourceConfig::Request& in);
void ToProto(const rpc::GenerateResourceConfig::Response& resp, tfplugin6::GenerateResourceConfig::Response* out);

}  // namespace tfplugin::internal
