/*
 * Asks a provider for its name, its schema and its object types, and files each type under its
 * name as an entry that later calls look up. The constructor guards Build, which fills the members
 * in a fixed order: the provider's own name goes into every type's metadata request, and list
 * resources are matched against the resources already described. An instance made here is only
 * questioned and then dropped; the entry keeps the factory and what the instance answered. Trouble
 * is gathered as diagnostics, and a type without an instance or a usable name is left out while
 * the rest are still described.
 */
#include "internal/tfplugin/provider_catalog.h"

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/tfplugin/call_context.h"

namespace tfplugin::internal {
// Looks only at the first letter, and only for a lowercase vowel: "ephemeral resource" gives "An
// ephemeral resource", "list resource" gives "A list resource".
std::string WithArticle(const std::string& kind) {
  const bool vowel = !kind.empty() && std::string("aeiou").find(kind[0]) != std::string::npos;
  return (vowel ? "An " : "A ") + kind;
}

namespace {

// An identity schema names an object with a few primitive values, each one
// required or optional for an import.
std::shared_ptr<const Schema> DescribeIdentity(ResourceWithIdentity& resource, const std::string& type_name,
                                               Diagnostics& diags) {
  SchemaResponse identity;
  resource.IdentitySchema(CallContext(), identity);
  diags.Append(identity.diagnostics);
  for (const Attribute& a : identity.schema.attributes) {
    // Comparing the two flags refuses both wrong cases at once: neither set (a computed-only
    // attribute, say) and both set.
    if (a.kind == Attribute::Kind::kListNested || a.required == a.optional) {
      diags.AddError("Invalid Resource Identity Schema",
                     "The identity attribute \"" + a.name + "\" of \"" + type_name +
                         "\" must be a primitive value, either required or optional for import.");
      return nullptr;
    }
  }
  // The loop passes over an empty schema without complaint, so it is caught here. A null return
  // leaves the entry without an identity schema, and the type is then served as one without
  // identities.
  if (identity.schema.attributes.empty()) {
    diags.AddError("Invalid Resource Identity Schema", "The identity schema of \"" + type_name + "\" is empty.");
    return nullptr;
  }
  return std::make_shared<const Schema>(std::move(identity.schema));
}

// Builds the entry of one object type; false (with a diagnostic) when the
// factory or the type's own metadata and schema fail.
template <class Factory, class Entry>
bool Describe(const Factory& factory, const std::string& provider_type_name, std::map<std::string, Entry>& into,
              Diagnostics& diags) {
  const char* kind = KindOf<Entry>::kName;
  auto instance = factory ? factory() : nullptr;
  if (!instance) {
    diags.AddError("Invalid Provider Implementation",
                   WithArticle(kind) + " factory of the provider returned no object type.");
    return false;
  }
  MetadataResponse meta;
  instance->Metadata(MetadataRequest{provider_type_name}, meta);
  if (meta.type_name.empty()) {
    diags.AddError("Invalid Provider Implementation",
                   WithArticle(kind) + " type of the provider returned an empty type name.");
    return false;
  }
  // The first type of a name wins. The later emplace would drop the second one silently, so the
  // duplicate has to be reported here.
  if (into.count(meta.type_name) != 0) {
    diags.AddError("Duplicate Type Name", std::string("The ") + kind + " type name \"" + meta.type_name +
                                              "\" is offered more than once by the provider.");
    return false;
  }
  SchemaResponse schema;
  instance->Schema(CallContext(), schema);
  // Errors of the schema do not end the function: the type is still entered, with the schema as
  // far as it was filled.
  diags.Append(schema.diagnostics);
  Entry entry{factory, std::make_shared<const Schema>(std::move(schema.schema))};
  // The instance ends with this call, so what depends on its class is recorded in the entry now;
  // planning then needs no instance to learn whether the type refines plans.
  if constexpr (std::is_same_v<Entry, ResourceType>) {
    entry.modifies_plan = dynamic_cast<const ResourceWithModifyPlan*>(instance.get()) != nullptr;
    entry.update_start = instance->UpdateStartsFrom();
    if (auto* with_identity = dynamic_cast<ResourceWithIdentity*>(instance.get())) {
      entry.identity_schema = DescribeIdentity(*with_identity, meta.type_name, diags);
    }
  }
  into.emplace(meta.type_name, std::move(entry));
  return true;
}

}  // namespace

ProviderCatalog::ProviderCatalog(const ProviderFactory& factory) {
  try {
    Build(factory);
  } catch (...) {
    // What Build stored before the throw stays in place, so provider() may be set although types
    // are absent.
    diagnostics_.AddError("Provider Initialization Failed",
                          "The provider failed unexpectedly while describing its schema and object types.");
  }
}

void ProviderCatalog::Build(const ProviderFactory& factory) {
  provider_ = factory ? factory() : nullptr;
  if (!provider_) {
    diagnostics_.AddError("Invalid Provider Implementation", "The provider factory returned no provider.");
    return;
  }
  const CallContext never_cancelled;
  ProviderMetadataResponse meta;
  provider_->Metadata(never_cancelled, meta);
  type_name_ = meta.type_name;

  SchemaResponse schema;
  provider_->Schema(never_cancelled, schema);
  diagnostics_.Append(schema.diagnostics);
  provider_schema_ = std::make_shared<const Schema>(std::move(schema.schema));

  for (const ResourceFactory& f : provider_->Resources()) {
    Describe(f, type_name_, resources_, diagnostics_);
  }
  for (const DataSourceFactory& f : provider_->DataSources()) {
    Describe(f, type_name_, data_sources_, diagnostics_);
  }
  if (auto* with_ephemeral = dynamic_cast<ProviderWithEphemeralResources*>(provider_.get())) {
    for (const EphemeralResourceFactory& f : with_ephemeral->EphemeralResources()) {
      Describe(f, type_name_, ephemeral_resources_, diagnostics_);
    }
  }
  if (auto* with_lists = dynamic_cast<ProviderWithListResources*>(provider_.get())) {
    for (const ListResourceFactory& f : with_lists->ListResources()) {
      Describe(f, type_name_, list_resources_, diagnostics_);
    }
    // Each result is an object of the managed type of the same name, named by its identity.
    for (auto it = list_resources_.begin(); it != list_resources_.end();) {
      auto resource = resources_.find(it->first);
      if (resource == resources_.end() || !resource->second.identity_schema) {
        diagnostics_.AddError("Invalid List Resource", "The list resource \"" + it->first +
                                                           "\" has no managed resource type of that name with an "
                                                           "identity.");
        // erase returns the next entry, which is why the loop advances only in the branch that
        // keeps one.
        it = list_resources_.erase(it);
        continue;
      }
      // Every list type that remains has both schemas set; ResultStream::NewResult dereferences
      // them without a check.
      it->second.resource_schema = resource->second.schema;
      it->second.identity_schema = resource->second.identity_schema;
      ++it;
    }
  }
}

}  // namespace tfplugin::internal
