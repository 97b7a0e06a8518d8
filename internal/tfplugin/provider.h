// The interfaces that a provider and its object types implement. Optional
// capabilities (configure, import) are separate interfaces that the server
// detects. Every operation takes the call's context, a request and a response
// that carries diagnostics.
#pragma once

#include <any>
#include <functional>
#include <memory>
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

struct CreateRequest {
  TfObject plan;
  TfObject config;
};
struct CreateResponse {
  TfObject state;
  Diagnostics diagnostics;
};  // state starts null
struct ReadRequest {
  TfObject state;
};
struct ReadResponse {
  TfObject state;
  Diagnostics diagnostics;
};  // state starts as the request's
struct UpdateRequest {
  TfObject plan;
  TfObject state;
  TfObject config;
};
struct UpdateResponse {
  TfObject state;
  Diagnostics diagnostics;
};  // state starts as the plan
struct DeleteRequest {
  TfObject state;
};
struct DeleteResponse {
  Diagnostics diagnostics;
};
struct ImportStateRequest {
  std::string id;
};
struct ImportStateResponse {
  TfObject state;
  Diagnostics diagnostics;
};  // state starts null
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

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;
using DataSourceFactory = std::function<std::unique_ptr<DataSource>()>;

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
using ProviderFactory = std::function<std::unique_ptr<Provider>()>;

}  // namespace tfplugin
