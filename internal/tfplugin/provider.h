// The interfaces that a provider and its object types implement. Optional
// capabilities (configure, import, renew, close, ephemeral resources) are
// separate interfaces that the server detects. Every operation takes the call's context, a request and a response
// that carries diagnostics.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/schema.h"

namespace tfplugin {

struct MetadataRequest {
  std::string provider_type_name;
};
struct MetadataResponse {
  std::string type_name;
};
struct SchemaResponse {
  Schema schema;
  Diagnostics diagnostics;
};

// Provider data handed out by the provider's Configure; empty when the
// provider has not been configured.
struct ConfigureRequest {
  std::any provider_data;
};
struct ConfigureResponse {
  Diagnostics diagnostics;
};

// The identity fields matter only to a ResourceWithIdentity: an identity
// object of its identity schema, null when the host has none. Every operation
// that leaves an object in the state must leave its identity too.
struct CreateRequest {
  TfObject plan;
  TfObject config;
};
struct CreateResponse {
  TfObject state;
  Diagnostics diagnostics;
  TfObject identity{};
};  // state and identity start null
struct ReadRequest {
  TfObject state;
  TfObject identity{};
};
struct ReadResponse {
  TfObject state;
  Diagnostics diagnostics;
  TfObject identity{};
};  // state and identity start as the request's
struct UpdateRequest {
  TfObject plan;
  TfObject state;
  TfObject config;
  TfObject identity{};  // the prior identity
};
struct UpdateResponse {
  TfObject state;
  Diagnostics diagnostics;
  TfObject identity{};
};  // state starts as the plan, or as the prior state when the resource says
    // so; identity starts as the request's

// What an update's response state starts from before the resource writes it.
enum class UpdateStart {
  kPlan,        // the default, as framework-based providers have it
  kPriorState,  // an update that fails or sends nothing then leaves the prior state, not the plan's unknowns
};
struct DeleteRequest {
  TfObject state;
};
struct DeleteResponse {
  Diagnostics diagnostics;
};
struct ImportStateRequest {
  std::string id;       // empty when the object is named by its identity
  TfObject identity{};  // null when it is named by id
};
struct ImportStateResponse {
  TfObject state;
  Diagnostics diagnostics;
  TfObject identity{};
};  // state starts null, identity as the request's
// After the schema's own planning rules: the resource may refine the plan or
// refuse it, so that errors show before anything is changed.
struct ModifyPlanRequest {
  TfObject config;
  TfObject state;  // the prior state; null on create
  TfObject plan;   // the plan so far; never null (destroys are not refined)
};
struct ModifyPlanResponse {
  TfObject plan;  // starts as the request's plan
  std::vector<Path> requires_replace;
  Diagnostics diagnostics;
};
struct DataSourceReadRequest {
  TfObject config;
};
struct DataSourceReadResponse {
  TfObject state;
  Diagnostics diagnostics;
};  // state starts as the config

class Resource {
 public:
  virtual ~Resource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const CallContext& ctx, SchemaResponse& resp) = 0;
  virtual void Create(const CallContext& ctx, const CreateRequest& req, CreateResponse& resp) = 0;
  virtual void Read(const CallContext& ctx, const ReadRequest& req, ReadResponse& resp) = 0;
  virtual void Update(const CallContext& ctx, const UpdateRequest& req, UpdateResponse& resp) = 0;
  virtual void Delete(const CallContext& ctx, const DeleteRequest& req, DeleteResponse& resp) = 0;
  // Asked once, when the provider's types are described.
  virtual UpdateStart UpdateStartsFrom() const { return UpdateStart::kPlan; }
};
class ResourceWithConfigure {
 public:
  virtual ~ResourceWithConfigure() = default;
  virtual void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) = 0;
};
class ResourceWithImportState {
 public:
  virtual ~ResourceWithImportState() = default;
  virtual void ImportState(const CallContext& ctx, const ImportStateRequest& req, ImportStateResponse& resp) = 0;
};

// A resource whose objects have an identity: the attributes that name one
// object and never change for its life. The schema has only top-level
// attributes of primitive types; Required marks those an import must give,
// Optional those it may.
class ResourceWithIdentity {
 public:
  virtual ~ResourceWithIdentity() = default;
  virtual void IdentitySchema(const CallContext& ctx, SchemaResponse& resp) = 0;
};

class ResourceWithModifyPlan {
 public:
  virtual ~ResourceWithModifyPlan() = default;
  virtual void ModifyPlan(const CallContext& ctx, const ModifyPlanRequest& req, ModifyPlanResponse& resp) = 0;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const CallContext& ctx, SchemaResponse& resp) = 0;
  virtual void Read(const CallContext& ctx, const DataSourceReadRequest& req, DataSourceReadResponse& resp) = 0;
};
class DataSourceWithConfigure {
 public:
  virtual ~DataSourceWithConfigure() = default;
  virtual void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) = 0;
};

// Ephemeral resources: values opened for one plan or apply and handed to the
// configuration, never written to a plan or a state. The private data is the
// type's own and comes back to Renew and Close unchanged.
struct OpenRequest {
  TfObject config;
};
struct OpenResponse {
  TfObject result;
  std::optional<std::chrono::system_clock::time_point> renew_at;  // absent: never renewed
  std::optional<std::string> private_data;
  Diagnostics diagnostics;
};  // result starts as the config
struct RenewRequest {
  std::optional<std::string> private_data;
};
struct RenewResponse {
  std::optional<std::chrono::system_clock::time_point> renew_at;  // absent: no further renewal
  std::optional<std::string> private_data;
  Diagnostics diagnostics;
};  // private_data starts as the request's
struct CloseRequest {
  std::optional<std::string> private_data;
};
struct CloseResponse {
  Diagnostics diagnostics;
};

class EphemeralResource {
 public:
  virtual ~EphemeralResource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const CallContext& ctx, SchemaResponse& resp) = 0;
  virtual void Open(const CallContext& ctx, const OpenRequest& req, OpenResponse& resp) = 0;
};
class EphemeralResourceWithConfigure {
 public:
  virtual ~EphemeralResourceWithConfigure() = default;
  virtual void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) = 0;
};
// Without these two, Renew and Close are accepted and do nothing.
class EphemeralResourceWithRenew {
 public:
  virtual ~EphemeralResourceWithRenew() = default;
  virtual void Renew(const CallContext& ctx, const RenewRequest& req, RenewResponse& resp) = 0;
};
class EphemeralResourceWithClose {
 public:
  virtual ~EphemeralResourceWithClose() = default;
  virtual void Close(const CallContext& ctx, const CloseRequest& req, CloseResponse& resp) = 0;
};

// List resources: the objects of a managed type that exist, found for
// `terraform query`. A list type has the name of its managed type, which must
// have an identity; its schema is that of the list block's `config`.
struct ListRequest {
  TfObject config;                // all null when the block has no config
  bool include_resource = false;  // each result carries the object as a read would store it
  std::int64_t limit = 0;         // the host wants at most this many
};
// One object found: its identity, a name a person recognises, and with
// include_resource the whole object as the managed type's read stores it.
struct ListResult {
  TfObject identity;
  std::string display_name;
  TfObject resource;
  Diagnostics diagnostics;  // warnings about this one object
};
// Where a listing sends its results, each as soon as it is found.
class ListResults {
 public:
  virtual ~ListResults() = default;
  // A result to fill: null identity and resource of the right schemas.
  virtual ListResult NewResult() const = 0;
  // Sends it; false when no more are wanted (the limit is reached, the host
  // stopped reading or the call was cancelled), and the listing should end.
  virtual bool Send(ListResult result) = 0;
};
struct ListResponse {
  Diagnostics diagnostics;  // sent after the results; an error ends the listing as failed
};

class ListResource {
 public:
  virtual ~ListResource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const CallContext& ctx, SchemaResponse& resp) = 0;
  virtual void List(const CallContext& ctx, const ListRequest& req, ListResults& results, ListResponse& resp) = 0;
};
// Receives the provider data of the managed resources.
class ListResourceWithConfigure {
 public:
  virtual ~ListResourceWithConfigure() = default;
  virtual void Configure(const CallContext& ctx, const ConfigureRequest& req, ConfigureResponse& resp) = 0;
};

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;
using DataSourceFactory = std::function<std::unique_ptr<DataSource>()>;
using EphemeralResourceFactory = std::function<std::unique_ptr<EphemeralResource>()>;
using ListResourceFactory = std::function<std::unique_ptr<ListResource>()>;

struct ProviderMetadataResponse {
  std::string type_name;
  std::string version;
};
struct ProviderConfigureRequest {
  std::string terraform_version;
  TfObject config;
};
struct ProviderConfigureResponse {
  Diagnostics diagnostics;
  std::any data_source_data;
  std::any resource_data;
  std::any ephemeral_resource_data;
  // What every diagnostic passes through before it leaves the plugin: those
  // of this call, and once the configuration succeeded those of every later
  // call (until the next good configuration). Empty: texts leave unchanged.
  TextMask diagnostic_mask;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual void Metadata(const CallContext& ctx, ProviderMetadataResponse& resp) = 0;
  virtual void Schema(const CallContext& ctx, SchemaResponse& resp) = 0;
  virtual void Configure(const CallContext& ctx, const ProviderConfigureRequest& req,
                         ProviderConfigureResponse& resp) = 0;
  virtual std::vector<ResourceFactory> Resources() = 0;
  virtual std::vector<DataSourceFactory> DataSources() = 0;
};
// A provider that offers ephemeral resources (hosts without them never ask).
class ProviderWithEphemeralResources {
 public:
  virtual ~ProviderWithEphemeralResources() = default;
  virtual std::vector<EphemeralResourceFactory> EphemeralResources() = 0;
};
// A provider that offers list resources (hosts without them never ask).
class ProviderWithListResources {
 public:
  virtual ~ProviderWithListResources() = default;
  virtual std::vector<ListResourceFactory> ListResources() = 0;
};
using ProviderFactory = std::function<std::unique_ptr<Provider>()>;

}  // namespace tfplugin
