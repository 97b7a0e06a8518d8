// The provider instance of this process and the object types it offers,
// named and described once when serving starts.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"

namespace tfplugin::internal {

struct ResourceType {
  ResourceFactory factory;
  std::shared_ptr<const Schema> schema;
  bool modifies_plan = false;  // the type is a ResourceWithModifyPlan
  UpdateStart update_start = UpdateStart::kPlan;
  std::shared_ptr<const Schema> identity_schema = nullptr;  // null: its objects have no identity
};
struct DataSourceType {
  DataSourceFactory factory;
  std::shared_ptr<const Schema> schema;
};
struct EphemeralResourceType {
  EphemeralResourceFactory factory;
  std::shared_ptr<const Schema> schema;
};
struct ListResourceType {
  ListResourceFactory factory;
  std::shared_ptr<const Schema> schema;  // of the list block's config
  // The managed type of the same name: what each result is.
  std::shared_ptr<const Schema> resource_schema = nullptr;
  std::shared_ptr<const Schema> identity_schema = nullptr;
};

// Immutable after construction, so RPCs read it without a lock. What goes
// wrong while building it is kept as diagnostics for the host.
class ProviderCatalog {
 public:
  explicit ProviderCatalog(const ProviderFactory& factory);

  // Null when the factory failed; diagnostics() then says why.
  Provider* provider() const { return provider_.get(); }
  const std::string& type_name() const { return type_name_; }
  const std::shared_ptr<const Schema>& provider_schema() const { return provider_schema_; }
  const std::map<std::string, ResourceType>& resources() const { return resources_; }
  const std::map<std::string, DataSourceType>& data_sources() const { return data_sources_; }
  const std::map<std::string, EphemeralResourceType>& ephemeral_resources() const { return ephemeral_resources_; }
  const std::map<std::string, ListResourceType>& list_resources() const { return list_resources_; }
  const Diagnostics& diagnostics() const { return diagnostics_; }

  // The type of that name, or null with an error diagnostic added.
  const ResourceType* FindResource(const std::string& name, Diagnostics& diags) const;
  const DataSourceType* FindDataSource(const std::string& name, Diagnostics& diags) const;
  const EphemeralResourceType* FindEphemeralResource(const std::string& name, Diagnostics& diags) const;
  const ListResourceType* FindListResource(const std::string& name, Diagnostics& diags) const;

 private:
  void Build(const ProviderFactory& factory);

  std::unique_ptr<Provider> provider_;
  std::string type_name_;
  std::shared_ptr<const Schema> provider_schema_ = std::make_shared<const Schema>();
  std::map<std::string, ResourceType> resources_;
  std::map<std::string, DataSourceType> data_sources_;
  std::map<std::string, EphemeralResourceType> ephemeral_resources_;
  std::map<std::string, ListResourceType> list_resources_;
  Diagnostics diagnostics_;
};

}  // namespace tfplugin::internal
