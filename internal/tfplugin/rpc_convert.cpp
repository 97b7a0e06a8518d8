/*
 * Translates each Provider call between its protobuf message and its plain C++ struct: a FromProto
 * overload builds the request, a ToProto overload fills the response message the caller passes in.
 * The argument types alone pick the overload, and nested values, schemas, paths and diagnostics
 * are handed on to overloads for those types. The functions share no state and check nothing, so a
 * bad type name or version passes through as it came. An optional part is written only when it is
 * there, because touching its mutable accessor would already make it present on the wire.
 * Overloads that take an rvalue move large encoded values out of their argument, which must not be
 * read for them afterwards.
 */
#include "internal/tfplugin/rpc_convert.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "internal/tfplugin/convert.h"

namespace tfplugin::internal {
namespace {

void ToProto(const rpc::ServerCapabilities& caps, tfplugin6::ServerCapabilities* out) {
  out->set_plan_destroy(caps.plan_destroy);
  out->set_get_provider_schema_optional(caps.get_provider_schema_optional);
  out->set_move_resource_state(caps.move_resource_state);
  out->set_generate_resource_config(caps.generate_resource_config);
}

// Both forms are carried over as they stand, with no choice made between them; a form that is
// unset arrives as an empty string or an empty map.
rpc::RawState FromProto(const tfplugin6::RawState& in) {
  return rpc::RawState{in.json(), {in.flatmap().begin(), in.flatmap().end()}};
}

// An identity is absent on the wire when the host has none.
std::optional<DynamicValue> FromProto(const tfplugin6::ResourceIdentityData& in, bool present) {
  // The getter of an unset message field returns a default instance, so absence can't be seen in
  // the message itself and has to come in as a flag.
  if (!present) return std::nullopt;
  // The qualified name is needed: unqualified lookup would stop at the FromProto overloads of this
  // unnamed namespace and not reach the one for DynamicValue.
  return tfplugin::internal::FromProto(in.identity_data());
}
// Encodes the identity into the nested data field, which also makes the wrapping message present;
// callers with an optional identity must therefore test it first. The call is qualified for the
// same lookup reason as above.
void ToProto(const Value& identity, tfplugin6::ResourceIdentityData* out) {
  tfplugin::internal::ToProto(identity, out->mutable_identity_data());
}

// Chosen over the general schema conversion by the type of the target pointer, since both start
// from a Schema. It carries the version and the top-level attributes, in schema order, and
// anything else the schema holds is not sent.
void ToProto(const Schema& schema, tfplugin6::ResourceIdentitySchema* out) {
  out->set_version(schema.version);
  for (const Attribute& attr : schema.attributes) {
    auto* a = out->add_identity_attributes();
    a->set_name(attr.name);
    // The type travels in its JSON form, not as a nested message.
    a->set_type(attr.type().JsonType());
    a->set_required_for_import(attr.required);
    a->set_optional_for_import(attr.optional);
    a->set_description(attr.description);
  }
}

// Splits the time into whole seconds and a remainder that is never negative, as Timestamp
// requires.
void ToProto(std::chrono::system_clock::time_point at, google::protobuf::Timestamp* out) {
  const auto since_epoch = at.time_since_epoch();
  // Floor, not a truncating cast, matters before 1970: -1.25 s becomes -2 s plus 750000000 ns,
  // where truncation would give -1 s and an invalid -250000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  out->set_seconds(seconds.count());
  // The remainder is below one second, so at most 999999999, which fits in 32 bits.
  out->set_nanos(
      static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count()));
}

}  // namespace

rpc::GetMetadata::Request FromProto(const tfplugin6::ProviderMetadata::Request&) { return {}; }

// Each type name gets a small message of its own, in the order of the response's vectors.
void ToProto(const rpc::GetMetadata::Response& resp, tfplugin6::ProviderMetadata::Response* out) {
  ToProto(resp.server_capabilities, out->mutable_server_capabilities());
  for (const std::string& name : resp.resources) out->add_resources()->set_type_name(name);
  for (const std::string& name : resp.data_sources) out->add_data_sources()->set_type_name(name);
  for (const std::string& name : resp.ephemeral_resources) out->add_ephemeral_resources()->set_type_name(name);
  for (const std::string& name : resp.list_resources) out->add_list_resources()->set_type_name(name);
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::GetProviderSchema::Request FromProto(const tfplugin6::GetProviderSchema::Request&) { return {}; }

// Builds the full schema answer. The provider schema may be null, but the pointers in the four
// maps are dereferenced unchecked, so whoever fills the response must store no null there.
void ToProto(const rpc::GetProviderSchema::Response& resp, tfplugin6::GetProviderSchema::Response* out) {
  ToProto(resp.server_capabilities, out->mutable_server_capabilities());
  // The host cannot go on without a provider schema, even an empty one.
  if (resp.provider) {
    ToProto(*resp.provider, out->mutable_provider());
  } else {
    // The mutable accessors alone mark both the schema and its block as present; no attribute has
    // to be added.
    out->mutable_provider()->mutable_block();
  }
  // The provider has no meta schema.
  out->mutable_provider_meta()->mutable_block();
  // Indexing a protobuf map inserts the entry when the name is new, so each schema is converted in
  // place, with no temporary message.
  auto& resources = *out->mutable_resource_schemas();
  for (const auto& [name, schema] : resp.resource_schemas) ToProto(*schema, &resources[name]);
  auto& data_sources = *out->mutable_data_source_schemas();
  for (const auto& [name, schema] : resp.data_source_schemas) ToProto(*schema, &data_sources[name]);
  auto& ephemeral = *out->mutable_ephemeral_resource_schemas();
  for (const auto& [name, schema] : resp.ephemeral_resource_schemas) ToProto(*schema, &ephemeral[name]);
  auto& lists = *out->mutable_list_resource_schemas();
  for (const auto& [name, schema] : resp.list_resource_schemas) ToProto(*schema, &lists[name]);
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::ValidateProviderConfig::Request FromProto(const tfplugin6::ValidateProviderConfig::Request& in) {
  return {FromProto(in.config())};
}

void ToProto(const rpc::ValidateProviderConfig::Response& resp, tfplugin6::ValidateProviderConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// Takes the request as an rvalue so that the encoded configuration can be moved instead of copied.
// If the host sent none, the mutable accessor creates an empty one, and the result is the
// conversion of an empty value.
rpc::ValidateResourceConfig::Request FromProto(tfplugin6::ValidateResourceConfig::Request&& in) {
  return {in.type_name(), FromProto(std::move(*in.mutable_config()))};
}

void ToProto(const rpc::ValidateResourceConfig::Response& resp, tfplugin6::ValidateResourceConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// Reads from a const message, so the configuration is copied and the message stays intact.
rpc::ValidateDataResourceConfig::Request FromProto(const tfplugin6::ValidateDataResourceConfig::Request& in) {
  return {in.type_name(), FromProto(in.config())};
}

void ToProto(const rpc::ValidateDataResourceConfig::Response& resp,
             tfplugin6::ValidateDataResourceConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// The stored version goes along with the raw state, untouched; the upgrade itself is left to
// whoever answers the call.
rpc::UpgradeResourceState::Request FromProto(const tfplugin6::UpgradeResourceState::Request& in) {
  return {in.type_name(), in.version(), FromProto(in.raw_state())};
}

void ToProto(const rpc::UpgradeResourceState::Response& resp, tfplugin6::UpgradeResourceState::Response* out) {
  // Without an upgraded state the field stays unset, so the host sees no state rather than an
  // empty one.
  if (resp.upgraded_state) ToProto(*resp.upgraded_state, out->mutable_upgraded_state());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::GetResourceIdentitySchemas::Request FromProto(const tfplugin6::GetResourceIdentitySchemas::Request&) { return {}; }

void ToProto(const rpc::GetResourceIdentitySchemas::Response& resp,
             tfplugin6::GetResourceIdentitySchemas::Response* out) {
  auto& schemas = *out->mutable_identity_schemas();
  // The target type selects the identity overload above, not the one for full schemas. As with
  // those, a null schema is not allowed.
  for (const auto& [name, schema] : resp.identity_schemas) ToProto(*schema, &schemas[name]);
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// The raw identity has the same message type as a raw state and goes through the same conversion.
rpc::UpgradeResourceIdentity::Request FromProto(const tfplugin6::UpgradeResourceIdentity::Request& in) {
  return {in.type_name(), in.version(), FromProto(in.raw_identity())};
}

void ToProto(const rpc::UpgradeResourceIdentity::Response& resp, tfplugin6::UpgradeResourceIdentity::Response* out) {
  if (resp.upgraded_identity) ToProto(*resp.upgraded_identity, out->mutable_upgraded_identity());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::ConfigureProvider::Request FromProto(const tfplugin6::ConfigureProvider::Request& in) {
  return {in.terraform_version(), FromProto(in.config())};
}

void ToProto(const rpc::ConfigureProvider::Response& resp, tfplugin6::ConfigureProvider::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// Moves the state out of the message and copies the rest. The private data is a plain string here,
// so unset and empty look alike, while the identity keeps that difference through its has_ flag.
rpc::ReadResource::Request FromProto(tfplugin6::ReadResource::Request&& in) {
  return {in.type_name(), FromProto(std::move(*in.mutable_current_state())), in.private_(),
          FromProto(in.current_identity(), in.has_current_identity())};
}

// Takes the response as an rvalue because the new state is already encoded and can be moved into
// the message. The identity is still a Value and is encoded here.
void ToProto(rpc::ReadResource::Response&& resp, tfplugin6::ReadResource::Response* out) {
  if (resp.new_state) ToProto(std::move(*resp.new_state), out->mutable_new_state());
  out->set_private_(resp.private_state);
  if (resp.new_identity) ToProto(*resp.new_identity, out->mutable_new_identity());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// Moves three encoded values out of the request, each from its own field, so the order of the
// moves doesn't matter.
rpc::PlanResourceChange::Request FromProto(tfplugin6::PlanResourceChange::Request&& in) {
  return {in.type_name(),
          FromProto(std::move(*in.mutable_prior_state())),
          FromProto(std::move(*in.mutable_proposed_new_state())),
          FromProto(std::move(*in.mutable_config())),
          in.prior_private(),
          FromProto(in.prior_identity(), in.has_prior_identity())};
}

// Const is enough here: the planned state is a Value to be encoded, not finished bytes that could
// be moved.
void ToProto(const rpc::PlanResourceChange::Response& resp, tfplugin6::PlanResourceChange::Response* out) {
  if (resp.planned_state) ToProto(*resp.planned_state, out->mutable_planned_state());
  // One entry per path, in order; with no paths the repeated field gets no entry.
  for (const Path& path : resp.requires_replace) ToProto(path, out->add_requires_replace());
  out->set_planned_private(resp.planned_private);
  if (resp.planned_identity) ToProto(*resp.planned_identity, out->mutable_planned_identity());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::ApplyResourceChange::Request FromProto(tfplugin6::ApplyResourceChange::Request&& in) {
  return {in.type_name(),
          FromProto(std::move(*in.mutable_prior_state())),
          FromProto(std::move(*in.mutable_planned_state())),
          FromProto(std::move(*in.mutable_config())),
          in.planned_private(),
          FromProto(in.planned_identity(), in.has_planned_identity())};
}

// Mirrors the read answer: an absent new state or identity leaves its field unset, while the
// private data is set even when empty.
void ToProto(rpc::ApplyResourceChange::Response&& resp, tfplugin6::ApplyResourceChange::Response* out) {
  if (resp.new_state) ToProto(std::move(*resp.new_state), out->mutable_new_state());
  out->set_private_(resp.private_state);
  if (resp.new_identity) ToProto(*resp.new_identity, out->mutable_new_identity());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// The id and the identity are both passed on without checking that one of them is given.
rpc::ImportResourceState::Request FromProto(const tfplugin6::ImportResourceState::Request& in) {
  return {in.type_name(), in.id(), FromProto(in.identity(), in.has_identity())};
}

void ToProto(rpc::ImportResourceState::Response&& resp, tfplugin6::ImportResourceState::Response* out) {
  // The loop variable must be a non-const reference: with a const one, the std::move below would
  // not permit a real move of the state.
  for (auto& imported : resp.imported_resources) {
    auto* resource = out->add_imported_resources();
    resource->set_type_name(imported.type_name);
    ToProto(std::move(imported.state), resource->mutable_state());
    if (imported.identity) ToProto(*imported.identity, resource->mutable_identity());
  }
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// The two type names are all that is taken from the message.
rpc::MoveResourceState::Request FromProto(const tfplugin6::MoveResourceState::Request& in) {
  return {in.source_type_name(), in.target_type_name()};
}

void ToProto(const rpc::MoveResourceState::Response& resp, tfplugin6::MoveResourceState::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::ReadDataSource::Request FromProto(const tfplugin6::ReadDataSource::Request& in) {
  return {in.type_name(), FromProto(in.config())};
}

// The state is moved, not copied, since it may be very large; after a failed read without state
// the host gets the diagnostics alone.
void ToProto(rpc::ReadDataSource::Response&& resp, tfplugin6::ReadDataSource::Response* out) {
  if (resp.state) ToProto(std::move(*resp.state), out->mutable_state());
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::GetFunctions::Request FromProto(const tfplugin6::GetFunctions::Request&) { return {}; }

void ToProto(const rpc::GetFunctions::Response& resp, tfplugin6::GetFunctions::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::StopProvider::Request FromProto(const tfplugin6::StopProvider::Request&) { return {}; }

// This answer has no diagnostics; its error is one string, set even when empty.
void ToProto(const rpc::StopProvider::Response& resp, tfplugin6::StopProvider::Response* out) {
  out->set_error(resp.error);
}

rpc::ValidateEphemeralResourceConfig::Request FromProto(const tfplugin6::ValidateEphemeralResourceConfig::Request& in) {
  return {in.type_name(), FromProto(in.config())};
}

void ToProto(const rpc::ValidateEphemeralResourceConfig::Response& resp,
             tfplugin6::ValidateEphemeralResourceConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::OpenEphemeralResource::Request FromProto(const tfplugin6::OpenEphemeralResource::Request& in) {
  return {in.type_name(), FromProto(in.config())};
}

void ToProto(const rpc::OpenEphemeralResource::Response& resp, tfplugin6::OpenEphemeralResource::Response* out) {
  if (resp.result) ToProto(*resp.result, out->mutable_result());
  // Tested first, since an untouched but present timestamp would read as the start of 1970 instead
  // of no renewal time.
  if (resp.renew_at) ToProto(*resp.renew_at, out->mutable_renew_at());
  // An engaged but empty string is still set, so the host can tell empty private data from none.
  if (resp.private_data) out->set_private_(*resp.private_data);
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::RenewEphemeralResource::Request FromProto(const tfplugin6::RenewEphemeralResource::Request& in) {
  // Keeps the same difference on the way in: a field sent as "" becomes an engaged empty string,
  // an unset one nullopt. The optional is spelled out because a string and nullopt have no common
  // type for the conditional.
  return {in.type_name(), in.has_private_() ? std::optional<std::string>(in.private_()) : std::nullopt};
}

void ToProto(const rpc::RenewEphemeralResource::Response& resp, tfplugin6::RenewEphemeralResource::Response* out) {
  if (resp.renew_at) ToProto(*resp.renew_at, out->mutable_renew_at());
  if (resp.private_data) out->set_private_(*resp.private_data);
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::CloseEphemeralResource::Request FromProto(const tfplugin6::CloseEphemeralResource::Request& in) {
  // Presence is kept as for a renewal, so closing sees the same absent or empty data.
  return {in.type_name(), in.has_private_() ? std::optional<std::string>(in.private_()) : std::nullopt};
}

void ToProto(const rpc::CloseEphemeralResource::Response& resp, tfplugin6::CloseEphemeralResource::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

rpc::ValidateListResourceConfig::Request FromProto(const tfplugin6::ValidateListResourceConfig::Request& in) {
  // Turns a has_ flag and its getter into an optional, so that a setting the host left out is not
  // taken for an empty value.
  auto present = [](bool has, const tfplugin6::DynamicValue& dv) {
    return has ? std::optional<DynamicValue>(FromProto(dv)) : std::nullopt;
  };
  return {in.type_name(), FromProto(in.config()),
          present(in.has_include_resource_object(), in.include_resource_object()), present(in.has_limit(), in.limit())};
}

void ToProto(const rpc::ValidateListResourceConfig::Response& resp,
             tfplugin6::ValidateListResourceConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

// Unlike in validation, the include flag and the limit are plain scalars here, so a limit that was
// not sent reads as 0. The value is not checked.
rpc::ListResource::Request FromProto(const tfplugin6::ListResource::Request& in) {
  return {in.type_name(), FromProto(in.config()), in.include_resource_object(), in.limit()};
}

// Consumes the event: identity, display name and object are moved into the message. Identity and
// object already hold msgpack, so their bytes go in directly, without the Value conversion used
// for other identities.
void ToProto(rpc::ListResource::Event&& event, tfplugin6::ListResource::Event* out) {
  // An event with diagnostics alone has no identity, and the field must then stay unset.
  if (event.identity)
    out->mutable_identity()->mutable_identity_data()->set_msgpack(std::move(*event.identity).TakeMsgpack());
  out->set_display_name(std::move(event.display_name));
  if (event.resource_object)
    out->mutable_resource_object()->set_msgpack(std::move(*event.resource_object).TakeMsgpack());
  // The field name is singular, but it is repeated and takes all the event's diagnostics.
  ToProto(event.diagnostics, out->mutable_diagnostic());
}

rpc::GenerateResourceConfig::Request FromProto(const tfplugin6::GenerateResourceConfig::Request& in) {
  return {in.type_name()};
}

void ToProto(const rpc::GenerateResourceConfig::Response& resp, tfplugin6::GenerateResourceConfig::Response* out) {
  ToProto(resp.diagnostics, out->mutable_diagnostics());
}

}  // namespace tfplugin::internal
