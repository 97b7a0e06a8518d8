// The provider instance of this process and the object types it offers,
// named and described once when serving starts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>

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

// What differs between the kinds of object type where the framework treats
// them alike: the interfaces of an instance and the words of the diagnostics.
template <class Entry>
struct KindOf;
template <>
struct KindOf<ResourceType> {
  using Instance = Resource;
  using Configurable = ResourceWithConfigure;
  static constexpr const char* kName = "resource";   // "No resource type named ..."
  static constexpr const char* kTitle = "Resource";  // "Resource Type Not Found"
};
template <>
struct KindOf<DataSourceType> {
  using Instance = DataSource;
  using Configurable = DataSourceWithConfigure;
  static constexpr const char* kName = "data source";
  static constexpr const char* kTitle = "Data Source";
};
template <>
struct KindOf<EphemeralResourceType> {
  using Instance = EphemeralResource;
  using Configurable = EphemeralResourceWithConfigure;
  static constexpr const char* kName = "ephemeral resource";
  static constexpr const char* kTitle = "Ephemeral Resource";
};

template <>
struct KindOf<ListResourceType> {
  using Instance = ListResource;
  using Configurable = ListResourceWithConfigure;
  static constexpr const char* kName = "list resource";
  static constexpr const char* kTitle = "List Resource";
};

// "A resource", "An ephemeral resource".
std::string WithArticle(const std::string& kind);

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

  // The types of one kind, by name.
  template <class Entry>
  const std::map<std::string, Entry>& Types() const {
    if constexpr (std::is_same_v<Entry, ResourceType>) {
      return resources_;
    } else if constexpr (std::is_same_v<Entry, DataSourceType>) {
      return data_sources_;
    } else if constexpr (std::is_same_v<Entry, ListResourceType>) {
      return list_resources_;
    } else {
      static_assert(std::is_same_v<Entry, EphemeralResourceType>);
      return ephemeral_resources_;
    }
  }
  // The type of that name, or null with an error diagnostic added.
  template <class Entry>
  const Entry* Find(const std::string& name, Diagnostics& diags) const {
    const auto& types = Types<Entry>();
    auto it = types.find(name);
    if (it != types.end()) return &it->second;
    diags.AddError(
        std::string(KindOf<Entry>::kTitle) + " Type Not Found",
        std::string("No ") + KindOf<Entry>::kName + " type named \"" + name + "\" was found in the provider.");
    return nullptr;
  }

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
