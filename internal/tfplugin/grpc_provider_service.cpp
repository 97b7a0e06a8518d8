#include "internal/tfplugin/grpc_provider_service.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/convert.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/planning.h"

namespace tfplugin::internal {
namespace {

// Runs one handler body; anything it throws becomes an error diagnostic, so
// the process never dies under the host and failures never become a status.
template <class Resp, class Body>
grpc::Status Handle(const char* rpc, Resp* resp, Body&& body) {
  Diagnostics diags;
  try {
    body(diags);
  } catch (...) {
    diags.AddError("Unexpected Provider Error", std::string("The provider failed unexpectedly while handling ") + rpc +
                                                    ". This is a bug in the provider.");
  }
  ToProto(diags, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

bool Decode(const tfplugin6::DynamicValue& dv, const Schema& schema, const char* what, Value& out, Diagnostics& diags) {
  auto [value, error] = FromProto(dv, schema.type());
  if (!error.empty()) {
    diags.AddError("Unable to Read Value",
                   std::string("The ") + what + " sent by the host could not be read: " + error);
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace

GrpcProviderService::GrpcProviderService(const ProviderFactory& factory) : catalog_(factory) {}

void GrpcProviderService::StopOperations() {
  std::lock_guard<std::mutex> lock(stop_mu_);
  stop_->store(true);
  stop_ = std::make_shared<std::atomic<bool>>(false);
}

CallContext GrpcProviderService::ContextFor(grpc::ServerContext* c) {
  std::shared_ptr<const std::atomic<bool>> stop;
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    stop = stop_;
  }
  return CallContext({std::move(stop)}, [c] { return c != nullptr && c->IsCancelled(); });
}

GrpcProviderService::ProviderData GrpcProviderService::CurrentData() {
  std::lock_guard<std::mutex> lock(data_mu_);
  return data_;
}

std::unique_ptr<Resource> GrpcProviderService::NewResource(const ResourceType& type, const CallContext& ctx,
                                                           Diagnostics& diags) {
  std::unique_ptr<Resource> instance = type.factory();
  if (!instance) {
    diags.AddError("Invalid Provider Implementation", "A resource factory of the provider returned no object.");
    return nullptr;
  }
  if (auto* configurable = dynamic_cast<ResourceWithConfigure*>(instance.get())) {
    ConfigureResponse resp;
    configurable->Configure(ctx, ConfigureRequest{CurrentData().resource_data}, resp);
    diags.Append(resp.diagnostics);
    if (resp.diagnostics.HasError()) return nullptr;
  }
  return instance;
}

std::unique_ptr<DataSource> GrpcProviderService::NewDataSource(const DataSourceType& type, const CallContext& ctx,
                                                               Diagnostics& diags) {
  std::unique_ptr<DataSource> instance = type.factory();
  if (!instance) {
    diags.AddError("Invalid Provider Implementation", "A data source factory of the provider returned no object.");
    return nullptr;
  }
  if (auto* configurable = dynamic_cast<DataSourceWithConfigure*>(instance.get())) {
    ConfigureResponse resp;
    configurable->Configure(ctx, ConfigureRequest{CurrentData().data_source_data}, resp);
    diags.Append(resp.diagnostics);
    if (resp.diagnostics.HasError()) return nullptr;
  }
  return instance;
}

grpc::Status GrpcProviderService::GetMetadata(Ctx*, const tfplugin6::ProviderMetadata::Request*,
                                              tfplugin6::ProviderMetadata::Response* resp) {
  return Handle("GetMetadata", resp, [&](Diagnostics& diags) {
    resp->mutable_server_capabilities();
    diags.Append(catalog_.diagnostics());
    for (const auto& [name, type] : catalog_.resources()) resp->add_resources()->set_type_name(name);
    for (const auto& [name, type] : catalog_.data_sources()) resp->add_data_sources()->set_type_name(name);
  });
}

grpc::Status GrpcProviderService::GetProviderSchema(Ctx*, const tfplugin6::GetProviderSchema::Request*,
                                                    tfplugin6::GetProviderSchema::Response* resp) {
  grpc::Status status = Handle("GetProviderSchema", resp, [&](Diagnostics& diags) {
    diags.Append(catalog_.diagnostics());
    resp->mutable_server_capabilities();
    ToProto(*catalog_.provider_schema(), resp->mutable_provider());
    resp->mutable_provider_meta()->mutable_block();
    auto& resources = *resp->mutable_resource_schemas();
    for (const auto& [name, type] : catalog_.resources()) ToProto(*type.schema, &resources[name]);
    auto& data_sources = *resp->mutable_data_source_schemas();
    for (const auto& [name, type] : catalog_.data_sources()) ToProto(*type.schema, &data_sources[name]);
  });
  // The host cannot go on without a provider schema, even an empty one.
  if (!resp->has_provider()) resp->mutable_provider()->mutable_block();
  return status;
}

grpc::Status GrpcProviderService::ValidateProviderConfig(Ctx*, const tfplugin6::ValidateProviderConfig::Request* req,
                                                         tfplugin6::ValidateProviderConfig::Response* resp) {
  return Handle("ValidateProviderConfig", resp, [&](Diagnostics& diags) {
    const Schema& schema = *catalog_.provider_schema();
    Value config;
    if (!Decode(req->config(), schema, "provider configuration", config, diags)) return;
    diags.Append(ValidateConfig(schema, config));
  });
}

grpc::Status GrpcProviderService::ValidateResourceConfig(Ctx*, const tfplugin6::ValidateResourceConfig::Request* req,
                                                         tfplugin6::ValidateResourceConfig::Response* resp) {
  return Handle("ValidateResourceConfig", resp, [&](Diagnostics& diags) {
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    Value config;
    if (!Decode(req->config(), *type->schema, "resource configuration", config, diags)) return;
    diags.Append(ValidateConfig(*type->schema, config));
  });
}

grpc::Status GrpcProviderService::ValidateDataResourceConfig(Ctx*,
                                                             const tfplugin6::ValidateDataResourceConfig::Request* req,
                                                             tfplugin6::ValidateDataResourceConfig::Response* resp) {
  return Handle("ValidateDataResourceConfig", resp, [&](Diagnostics& diags) {
    const DataSourceType* type = catalog_.FindDataSource(req->type_name(), diags);
    if (type == nullptr) return;
    Value config;
    if (!Decode(req->config(), *type->schema, "data source configuration", config, diags)) return;
    diags.Append(ValidateConfig(*type->schema, config));
  });
}

grpc::Status GrpcProviderService::UpgradeResourceState(Ctx*, const tfplugin6::UpgradeResourceState::Request* req,
                                                       tfplugin6::UpgradeResourceState::Response* resp) {
  return Handle("UpgradeResourceState", resp, [&](Diagnostics& diags) {
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    const Type object_type = type->schema->type();
    const tfplugin6::RawState& raw = req->raw_state();
    if (raw.json().empty()) {
      if (!raw.flatmap().empty()) {
        diags.AddError("Unable to Read Previously Saved State",
                       "The saved state of this " + req->type_name() +
                           " is in the flat map format of very old Terraform versions, which this provider "
                           "cannot read. Refresh the state with a Terraform version that writes JSON state.");
        return;
      }
      ToProto(Value::Null(object_type), resp->mutable_upgraded_state());
      return;
    }
    auto [state, error] = DecodeJsonState(raw.json(), object_type);
    if (!error.empty()) {
      diags.AddError("Unable to Read Previously Saved State",
                     "The saved state of this " + req->type_name() + " could not be read: " + error);
      return;
    }
    ToProto(state, resp->mutable_upgraded_state());
  });
}

grpc::Status GrpcProviderService::GetResourceIdentitySchemas(Ctx*,
                                                             const tfplugin6::GetResourceIdentitySchemas::Request*,
                                                             tfplugin6::GetResourceIdentitySchemas::Response* resp) {
  // No object type has an identity.
  return Handle("GetResourceIdentitySchemas", resp, [](Diagnostics&) {});
}

grpc::Status GrpcProviderService::UpgradeResourceIdentity(Ctx*, const tfplugin6::UpgradeResourceIdentity::Request* req,
                                                          tfplugin6::UpgradeResourceIdentity::Response* resp) {
  return Handle("UpgradeResourceIdentity", resp, [&](Diagnostics& diags) {
    diags.AddError("Resource Identity Not Supported", "The provider has no resource identities, so the identity of \"" +
                                                          req->type_name() + "\" cannot be upgraded.");
  });
}

grpc::Status GrpcProviderService::ConfigureProvider(Ctx* c, const tfplugin6::ConfigureProvider::Request* req,
                                                    tfplugin6::ConfigureProvider::Response* resp) {
  return Handle("ConfigureProvider", resp, [&](Diagnostics& diags) {
    if (catalog_.provider() == nullptr) {
      diags.Append(catalog_.diagnostics());
      return;
    }
    const auto& schema = catalog_.provider_schema();
    Value config;
    if (!Decode(req->config(), *schema, "provider configuration", config, diags)) return;
    const CallContext ctx = ContextFor(c);
    ProviderConfigureRequest configure_req{req->terraform_version(), TfObject(schema, std::move(config))};
    ProviderConfigureResponse configure_resp;
    std::lock_guard<std::mutex> configure_lock(configure_mu_);
    catalog_.provider()->Configure(ctx, configure_req, configure_resp);
    diags.Append(configure_resp.diagnostics);
    if (configure_resp.diagnostics.HasError()) return;
    std::lock_guard<std::mutex> lock(data_mu_);
    data_ = ProviderData{std::move(configure_resp.resource_data), std::move(configure_resp.data_source_data)};
  });
}

grpc::Status GrpcProviderService::ReadResource(Ctx* c, const tfplugin6::ReadResource::Request* req,
                                               tfplugin6::ReadResource::Response* resp) {
  return Handle("ReadResource", resp, [&](Diagnostics& diags) {
    resp->set_private_(req->private_());
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    Value current;
    if (!Decode(req->current_state(), *type->schema, "current state", current, diags)) return;
    if (current.IsNull()) {
      // Nothing to refresh: the object is already gone.
      ToProto(current, resp->mutable_new_state());
      return;
    }
    const CallContext ctx = ContextFor(c);
    auto instance = NewResource(*type, ctx, diags);
    if (!instance) return;
    ReadRequest read_req{TfObject(type->schema, current)};
    ReadResponse read_resp{TfObject(type->schema, current), {}};
    instance->Read(ctx, read_req, read_resp);
    diags.Append(read_resp.diagnostics);
    ToProto(read_resp.state.raw(), resp->mutable_new_state());
  });
}

grpc::Status GrpcProviderService::PlanResourceChange(Ctx*, const tfplugin6::PlanResourceChange::Request* req,
                                                     tfplugin6::PlanResourceChange::Response* resp) {
  return Handle("PlanResourceChange", resp, [&](Diagnostics& diags) {
    resp->set_planned_private(req->prior_private());
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    const Schema& schema = *type->schema;
    Value prior, proposed, config;
    if (!Decode(req->prior_state(), schema, "prior state", prior, diags) ||
        !Decode(req->proposed_new_state(), schema, "proposed new state", proposed, diags) ||
        !Decode(req->config(), schema, "configuration", config, diags)) {
      return;
    }
    PlanResult plan = PlanChange(schema, prior, proposed, config);
    diags.Append(plan.diagnostics);
    if (plan.diagnostics.HasError()) {
      ToProto(proposed, resp->mutable_planned_state());
      return;
    }
    ToProto(plan.planned, resp->mutable_planned_state());
    for (const Path& path : plan.requires_replace) ToProto(path, resp->add_requires_replace());
  });
}

grpc::Status GrpcProviderService::ApplyResourceChange(Ctx* c, const tfplugin6::ApplyResourceChange::Request* req,
                                                      tfplugin6::ApplyResourceChange::Response* resp) {
  return Handle("ApplyResourceChange", resp, [&](Diagnostics& diags) {
    resp->set_private_(req->planned_private());
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    const auto& schema = type->schema;
    Value prior, planned, config;
    if (!Decode(req->prior_state(), *schema, "prior state", prior, diags) ||
        !Decode(req->planned_state(), *schema, "planned state", planned, diags) ||
        !Decode(req->config(), *schema, "configuration", config, diags)) {
      return;
    }
    const CallContext ctx = ContextFor(c);
    // Until the operation has answered, the host keeps what it had.
    ToProto(prior, resp->mutable_new_state());
    auto instance = NewResource(*type, ctx, diags);
    if (!instance) return;

    if (planned.IsNull()) {
      DeleteResponse del;
      instance->Delete(ctx, DeleteRequest{TfObject(schema, prior)}, del);
      diags.Append(del.diagnostics);
      if (!del.diagnostics.HasError()) ToProto(Value::Null(schema->type()), resp->mutable_new_state());
      return;
    }
    if (prior.IsNull()) {
      CreateResponse create{TfObject(schema, Value::Null(schema->type())), {}};
      instance->Create(ctx, CreateRequest{TfObject(schema, planned), TfObject(schema, config)}, create);
      diags.Append(create.diagnostics);
      if (!create.diagnostics.HasError() && create.state.IsNull()) {
        diags.AddError("Missing Resource State After Create",
                       "The Terraform Provider unexpectedly returned no resource state after having no errors in "
                       "the resource creation. This is always an issue in the Terraform Provider and should be "
                       "reported to the provider developers.");
      }
      ToProto(create.state.raw(), resp->mutable_new_state());
      return;
    }
    UpdateResponse update{TfObject(schema, planned), {}};
    instance->Update(ctx, UpdateRequest{TfObject(schema, planned), TfObject(schema, prior), TfObject(schema, config)},
                     update);
    diags.Append(update.diagnostics);
    if (!update.diagnostics.HasError() && update.state.IsNull()) {
      diags.AddError("Missing Resource State After Update",
                     "The Terraform Provider unexpectedly returned no resource state after having no errors in the "
                     "resource update. This is always an issue in the Terraform Provider and should be reported "
                     "to the provider developers.");
    }
    if (update.state.IsNull()) return;  // keep the prior state
    ToProto(update.state.raw(), resp->mutable_new_state());
  });
}

grpc::Status GrpcProviderService::ImportResourceState(Ctx* c, const tfplugin6::ImportResourceState::Request* req,
                                                      tfplugin6::ImportResourceState::Response* resp) {
  return Handle("ImportResourceState", resp, [&](Diagnostics& diags) {
    const ResourceType* type = catalog_.FindResource(req->type_name(), diags);
    if (type == nullptr) return;
    const CallContext ctx = ContextFor(c);
    auto instance = NewResource(*type, ctx, diags);
    if (!instance) return;
    auto* importer = dynamic_cast<ResourceWithImportState*>(instance.get());
    if (importer == nullptr) {
      diags.AddError("Resource Import Not Implemented",
                     "This resource does not support import. Please contact the provider developer for "
                     "additional information.");
      return;
    }
    ImportStateResponse imported{TfObject(type->schema, Value::Null(type->schema->type())), {}};
    importer->ImportState(ctx, ImportStateRequest{req->id()}, imported);
    diags.Append(imported.diagnostics);
    if (imported.diagnostics.HasError()) return;
    if (imported.state.IsNull()) {
      diags.AddError("Missing Resource Import State",
                     "The resource's import returned no state and no error, so there is nothing to import.");
      return;
    }
    auto* out = resp->add_imported_resources();
    out->set_type_name(req->type_name());
    ToProto(imported.state.raw(), out->mutable_state());
  });
}

grpc::Status GrpcProviderService::MoveResourceState(Ctx*, const tfplugin6::MoveResourceState::Request* req,
                                                    tfplugin6::MoveResourceState::Response* resp) {
  return Handle("MoveResourceState", resp, [&](Diagnostics& diags) {
    diags.AddError("Move Resource State Not Supported", "The provider cannot move state from \"" +
                                                            req->source_type_name() + "\" to \"" +
                                                            req->target_type_name() + "\".");
  });
}

grpc::Status GrpcProviderService::ReadDataSource(Ctx* c, const tfplugin6::ReadDataSource::Request* req,
                                                 tfplugin6::ReadDataSource::Response* resp) {
  return Handle("ReadDataSource", resp, [&](Diagnostics& diags) {
    const DataSourceType* type = catalog_.FindDataSource(req->type_name(), diags);
    if (type == nullptr) return;
    Value config;
    if (!Decode(req->config(), *type->schema, "data source configuration", config, diags)) return;
    const CallContext ctx = ContextFor(c);
    auto instance = NewDataSource(*type, ctx, diags);
    if (!instance) return;
    DataSourceReadResponse read{TfObject(type->schema, config), {}};
    instance->Read(ctx, DataSourceReadRequest{TfObject(type->schema, config)}, read);
    diags.Append(read.diagnostics);
    if (read.diagnostics.HasError()) return;
    if (read.state.IsNull()) {
      diags.AddError("Missing Data Source State",
                     "The data source returned no state after having no errors in the read.");
      return;
    }
    if (!read.state.raw().IsWhollyKnown()) {
      diags.AddError("Unknown Data Source State",
                     "The data source left values unknown after having no errors in the read; every value must be "
                     "known.");
      return;
    }
    ToProto(read.state.raw(), resp->mutable_state());
  });
}

grpc::Status GrpcProviderService::GetFunctions(Ctx*, const tfplugin6::GetFunctions::Request*,
                                               tfplugin6::GetFunctions::Response* resp) {
  // The provider offers no functions.
  return Handle("GetFunctions", resp, [](Diagnostics&) {});
}

grpc::Status GrpcProviderService::StopProvider(Ctx*, const tfplugin6::StopProvider::Request*,
                                               tfplugin6::StopProvider::Response*) {
  StopOperations();
  return grpc::Status::OK;
}

}  // namespace tfplugin::internal
