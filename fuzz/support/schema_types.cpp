/*
 * Builds one list of named value types from the provider's catalog plus a few plain types, and
 * maps fuzz input onto it. SelectType indexes that list with the first byte, so adding or removing
 * an entry changes what existing inputs select.
 */
#include "fuzz/support/schema_types.h"

#include "internal/provider/provider.h"
#include "internal/tfplugin/provider_catalog.h"

namespace fuzzsupport {

const std::vector<NamedType>& SchemaTypes() {
  static const std::vector<NamedType> types = [] {
    std::vector<NamedType> out;
    const tfplugin::internal::ProviderCatalog catalog(zoderavi::provider::New);
    out.push_back({"provider", catalog.provider_schema()->type()});
    for (const auto& [name, resource] : catalog.resources()) out.push_back({name, resource.schema->type()});
    for (const auto& [name, data_source] : catalog.data_sources()) {
      // The prefix keeps a data source apart from a resource of the same name.
      out.push_back({"data." + name, data_source.schema->type()});
    }
    for (const auto& [name, ephemeral] : catalog.ephemeral_resources()) {
      out.push_back({"ephemeral." + name, ephemeral.schema->type()});
    }
    using tfplugin::Type;
    out.push_back({"string", Type::String()});
    out.push_back({"number", Type::Number()});
    out.push_back({"bool", Type::Bool()});
    out.push_back({"list_number", Type::List(Type::Number())});
    out.push_back({"list_list_string", Type::List(Type::List(Type::String()))});
    return out;
  }();
  return types;
}

Selected SelectType(const std::uint8_t* data, std::size_t size) {
  const auto& types = SchemaTypes();
  // Empty input has no selector byte, so it takes the provider's own type, which is pushed first.
  if (size == 0) return {&types[0], {}};
  // With 10 types, a first byte of 23 selects entry 3. The rest is a view into the caller's
  // buffer.
  return {&types[data[0] % types.size()], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

}  // namespace fuzzsupport
