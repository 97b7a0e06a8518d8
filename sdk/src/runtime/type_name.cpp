/*
 * Turns the type held by a std::any into a name for messages. An empty value is answered first,
 * then a fixed table is searched by type, and a type not in the table falls back to its demangled
 * C++ name. The table is built on first use and only read afterwards.
 */
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/context.h"

namespace zoderavi {
namespace {

template <typename T>
std::pair<std::type_index, const char*> Named(const char* name) {
  return {std::type_index(typeid(T)), name};
}

// The types callers put into request contexts, under the names that the
// library's messages use for them.
const std::unordered_map<std::type_index, const char*>& KnownNames() {
  // Keys are exact types, so `long` and `long long` need an entry each even where they have the
  // same size. A string literal put into a std::any decays to `const char*`, which is why the
  // pointer types are listed beside std::string.
  static const std::unordered_map<std::type_index, const char*> names{
      Named<bool>("bool"),
      Named<int>("int"),
      Named<signed char>("int8"),
      Named<short>("int16"),
      Named<long>("int64"),
      Named<long long>("int64"),
      Named<unsigned>("uint"),
      Named<unsigned char>("uint8"),
      Named<unsigned short>("uint16"),
      Named<unsigned long>("uint64"),
      Named<unsigned long long>("uint64"),
      Named<char>("int8"),
      Named<float>("float32"),
      Named<double>("float64"),
      Named<std::string>("string"),
      Named<const char*>("string"),
      Named<char*>("string"),
      Named<std::vector<std::string>>("[]string"),
      Named<std::vector<int>>("[]int"),
      Named<std::vector<std::int64_t>>("[]int64"),
      Named<std::vector<bool>>("[]bool"),
      Named<std::map<std::string, int>>("map[string]int"),
      Named<std::map<std::string, std::string>>("map[string]string"),
      Named<std::map<std::string, std::map<std::string, std::string>>>("map[string]map[string]string"),
      Named<std::map<std::string, APIKey>>("map[string]zoderavi.APIKey"),
      Named<std::map<std::string, std::any>>("map[string]interface {}"),
      Named<APIKey>("zoderavi.APIKey"),
  };
  return names;
}

std::string Demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the pointer must be released with
  // std::free rather than delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  // When demangling fails, the raw name still identifies the type.
  return type.name();
}

}  // namespace

std::string TypeName(const std::any& value) {
  // An empty std::any reports its type as void, so without this test it would be named "void".
  if (!value.has_value()) return "<nil>";
  const auto& names = KnownNames();
  if (auto it = names.find(std::type_index(value.type())); it != names.end()) return it->second;
  return Demangled(value.type());
}

}  // namespace zoderavi
