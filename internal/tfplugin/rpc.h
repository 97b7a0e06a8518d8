// The Provider service's calls as plain C++ values: one Request and one
// Response per RPC, shaped like the protocol's messages but holding only what
// the framework reads or answers. rpc_convert.h maps them to and from the
// generated protobuf types; provider_server.h answers them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/dynamic_value.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/value.h"

namespace tfplugin::internal::rpc {

// What the transport knows of one call besides its request.
struct CallInfo {
  // True once the host has given up on the call; null when it cannot.
  std::function<bool()> cancelled_by_host;
  // Identifies the call in the log; empty when logging is off.
  std::string request_id;
};

// Protocol features the server offers beyond the base protocol.
struct ServerCapabilities {
  bool plan_destroy = false;
  bool get_provider_schema_optional = false;
  bool move_resource_state = false;
  bool generate_resource_config = false;
};

// A saved state as the host stored it.
struct RawState {
  std::string json;
  std::map<std::string, std::string> flatmap;
};

struct GetMetadata {
  struct Request {};
  struct Response {
    ServerCapabilities server_capabilities;
    std::vector<std::string> resources;
    std::vector<std::string> data_sources;
    std::vector<std::string> ephemeral_resources;
    std::vector<std::string> list_resources;
    Diagnostics diagnostics;
  };
};

struct GetProviderSchema {
  struct Request {};
  struct Response {
    ServerCapabilities server_capabilities;
    std::shared_ptr<const Schema> provider;  // null: the host still gets an empty one
    std::map<std::string, std::shared_ptr<const Schema>> resource_schemas;
    std::map<std::string, std::shared_ptr<const Schema>> data_source_schemas;
    std::map<std::string, std::shared_ptr<const Schema>> ephemeral_resource_schemas;
    std::map<std::string, std::shared_ptr<const Schema>> list_resource_schemas;
    Diagnostics diagnostics;
  };
};

struct ValidateProviderConfig {
  struct Request {
    DynamicValue config;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct ValidateResourceConfig {
  struct Request {
    std::string type_name;
    DynamicValue config;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct ValidateDataResourceConfig {
  struct Request {
    std::string type_name;
    DynamicValue config;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct UpgradeResourceState {
  struct Request {
    std::string type_name;
    std::int64_t version = 0;
    RawState raw_state;
  };
  struct Response {
    std::optional<Value> upgraded_state;
    Diagnostics diagnostics;
  };
};

// Resource identity: the attributes that name an object, stored by the host
// beside its state. An identity schema is a Schema of top-level primitive
// attributes; Required is "required for import", Optional "optional for import".
struct GetResourceIdentitySchemas {
  struct Request {};
  struct Response {
    std::map<std::string, std::shared_ptr<const Schema>> identity_schemas;
    Diagnostics diagnostics;
  };
};

struct UpgradeResourceIdentity {
  struct Request {
    std::string type_name;
    std::int64_t version = 0;
    RawState raw_identity;
  };
  struct Response {
    std::optional<Value> upgraded_identity;
    Diagnostics diagnostics;
  };
};

struct ConfigureProvider {
  struct Request {
    std::string terraform_version;
    DynamicValue config;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

// An identity the host sends is absent when it has none for the object.
struct ReadResource {
  struct Request {
    std::string type_name;
    DynamicValue current_state;
    std::string private_state;
    std::optional<DynamicValue> current_identity = std::nullopt;
  };
  // The state in the msgpack form the resource wrote it in: encoded once.
  struct Response {
    std::optional<DynamicValue> new_state;
    std::string private_state;
    std::optional<Value> new_identity;
    Diagnostics diagnostics;
  };
};

struct PlanResourceChange {
  struct Request {
    std::string type_name;
    DynamicValue prior_state;
    DynamicValue proposed_new_state;
    DynamicValue config;
    std::string prior_private;
    std::optional<DynamicValue> prior_identity = std::nullopt;
  };
  struct Response {
    std::optional<Value> planned_state;
    std::vector<Path> requires_replace;
    std::string planned_private;
    std::optional<Value> planned_identity;
    Diagnostics diagnostics;
  };
};

struct ApplyResourceChange {
  struct Request {
    std::string type_name;
    DynamicValue prior_state;
    DynamicValue planned_state;
    DynamicValue config;
    std::string planned_private;
    std::optional<DynamicValue> planned_identity = std::nullopt;
  };
  struct Response {
    std::optional<DynamicValue> new_state;  // as ReadResource's
    std::string private_state;
    std::optional<Value> new_identity;
    Diagnostics diagnostics;
  };
};

struct ImportResourceState {
  struct Request {
    std::string type_name;
    std::string id;  // empty when the import names the object by its identity
    std::optional<DynamicValue> identity = std::nullopt;
  };
  struct ImportedResource {
    std::string type_name;
    DynamicValue state;  // as ReadResource's
    std::optional<Value> identity = std::nullopt;
  };
  struct Response {
    std::vector<ImportedResource> imported_resources;
    Diagnostics diagnostics;
  };
};

struct MoveResourceState {
  struct Request {
    std::string source_type_name;
    std::string target_type_name;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct ReadDataSource {
  struct Request {
    std::string type_name;
    DynamicValue config;
  };
  struct Response {
    // Already in its wire form: a list data source's state can be the
    // largest thing the provider sends, so it is written once and moved on.
    std::optional<DynamicValue> state;
    Diagnostics diagnostics;
  };
};

struct GetFunctions {
  struct Request {};
  struct Response {
    Diagnostics diagnostics;
  };
};

struct StopProvider {
  struct Request {};
  struct Response {
    std::string error;
  };
};

// Ephemeral resources. The private data is the type's own, handed back
// unchanged; absent and empty differ on the wire.
struct ValidateEphemeralResourceConfig {
  struct Request {
    std::string type_name;
    DynamicValue config;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct OpenEphemeralResource {
  struct Request {
    std::string type_name;
    DynamicValue config;
  };
  struct Response {
    std::optional<Value> result;
    std::optional<std::chrono::system_clock::time_point> renew_at;
    std::optional<std::string> private_data;
    Diagnostics diagnostics;
  };
};

struct RenewEphemeralResource {
  struct Request {
    std::string type_name;
    std::optional<std::string> private_data;
  };
  struct Response {
    std::optional<std::chrono::system_clock::time_point> renew_at;
    std::optional<std::string> private_data;
    Diagnostics diagnostics;
  };
};

struct CloseEphemeralResource {
  struct Request {
    std::string type_name;
    std::optional<std::string> private_data;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

// List resources (`terraform query`). The include and limit settings arrive
// in validation as values of the list block, when the host sends them at all.
struct ValidateListResourceConfig {
  struct Request {
    std::string type_name;
    DynamicValue config;
    std::optional<DynamicValue> include_resource_object = std::nullopt;
    std::optional<DynamicValue> limit = std::nullopt;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

struct ListResource {
  struct Request {
    std::string type_name;
    DynamicValue config;
    bool include_resource_object = false;
    std::int64_t limit = 0;
  };
  // One object found, or diagnostics alone (no identity).
  struct Event {
    std::optional<DynamicValue> identity;
    std::string display_name;
    std::optional<DynamicValue> resource_object;
    Diagnostics diagnostics;
  };
  // Sends one event at once; false when the host wants no more.
  using Send = std::function<bool(Event&&)>;
};

struct GenerateResourceConfig {
  struct Request {
    std::string type_name;
  };
  struct Response {
    Diagnostics diagnostics;
  };
};

}  // namespace tfplugin::internal::rpc
