// The value types the decoders meet in practice: the object type of every
// resource and data source of the provider, the provider's own, and a few
// plain types. Fuzz inputs pick one with their first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/tfplugin/value.h"

namespace fuzzsupport {

struct NamedType {
  std::string name;  // "zoderavi_server", "provider", "string", ...
  tfplugin::Type type;
};

// Built once; the order is fixed, so a seed's first byte keeps its meaning.
const std::vector<NamedType>& SchemaTypes();

// The type an input's first byte selects, and the rest of the input.
struct Selected {
  const NamedType* type;
  std::string_view rest;
};
Selected SelectType(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
