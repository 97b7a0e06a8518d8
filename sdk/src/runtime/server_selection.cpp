// Base-URL selection: templating a server entry and choosing one per operation.
#include <any>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_replace.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/context.h"

namespace zoderavi {
namespace {

using Variables = std::map<std::string, std::string>;
using OperationIndices = std::map<std::string, int>;
using OperationVariables = std::map<std::string, Variables>;

// Two values give "[a b]" and an empty list gives "[]".
std::string JoinBracketed(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += values[i];
  }
  out += ']';
  return out;
}

// A context value that is present (a stored empty value counts as absent).
const std::any* Present(const Context& ctx, const contextKey& key) {
  const std::any* value = ctx.Value(key);
  if (value == nullptr || !value->has_value()) return nullptr;
  return value;
}

// Falls back to entry 0 when the context holds no index. The stored value must be exactly an int,
// since any_cast does not convert between number types; the range is left for URL to check.
std::pair<int, Error> ServerIndex(const Context& ctx) {
  if (const std::any* value = Present(ctx, ContextServerIndex)) {
    if (const int* index = std::any_cast<int>(value)) return {*index, Error()};
    return {0, Error::Plain("Invalid type " + TypeName(*value) + " should be int")};
  }
  return {0, Error()};
}

// An index stored for this endpoint wins over the general one. A value of the wrong type is an
// error at once, not a reason to fall back; only a missing value or an unlisted endpoint leads to
// ServerIndex.
std::pair<int, Error> OperationIndex(const Context& ctx, std::string_view endpoint) {
  if (const std::any* value = Present(ctx, ContextOperationServerIndices)) {
    const auto* indices = std::any_cast<OperationIndices>(value);
    if (indices == nullptr) {
      return {0, Error::Plain("Invalid type " + TypeName(*value) + " should be map[string]int")};
    }
    if (auto it = indices->find(std::string(endpoint)); it != indices->end()) return {it->second, Error()};
  }
  return ServerIndex(ctx);
}

std::pair<Variables, Error> ServerVariables(const Context& ctx) {
  if (const std::any* value = Present(ctx, ContextServerVariables)) {
    if (const auto* variables = std::any_cast<Variables>(value)) return {*variables, Error()};
    return {{},
            Error::Plain("ctx value of ContextServerVariables has invalid type " + TypeName(*value) +
                         " should be map[string]string")};
  }
  return {{}, Error()};
}

// The endpoint's map replaces the general variables as a whole. The two are not merged, so a name
// missing from it takes the server's default even if the general map has it.
std::pair<Variables, Error> OperationVariablesFor(const Context& ctx, std::string_view endpoint) {
  if (const std::any* value = Present(ctx, ContextOperationServerVariables)) {
    const auto* all = std::any_cast<OperationVariables>(value);
    if (all == nullptr) {
      return {{},
              Error::Plain("ctx value of ContextOperationServerVariables has invalid type " + TypeName(*value) +
                           " should be map[string]map[string]string")};
    }
    if (auto it = all->find(std::string(endpoint)); it != all->end()) return {it->second, Error()};
  }
  return ServerVariables(ctx);
}

}  // namespace

std::pair<std::string, Error> ServerConfigurations::URL(int index, const Variables& variables) const {
  // Signed, so that an empty list reports "out of range -1" instead of wrapping around to a huge
  // number.
  const auto count = static_cast<long long>(size());
  if (index < 0 || index >= count) {
    return {"", Error::Plain("index " + std::to_string(index) + " out of range " + std::to_string(count - 1))};
  }
  const ServerConfiguration& server = (*this)[static_cast<std::size_t>(index)];
  std::string url = server.URL;
  // Only variables the server declares are looked up, so extra names in `variables` are ignored
  // without an error.
  for (const auto& [name, variable] : server.Variables) {
    const std::string placeholder = "{" + name + "}";
    auto given = variables.find(name);
    if (given == variables.end()) {
      // The default is used as it stands, without a check against the enum.
      internal::ReplaceAll(url, placeholder, variable.DefaultValue);
      continue;
    }
    // No enum means that every value is accepted. Otherwise the value must equal one entry
    // exactly, case included.
    bool allowed = variable.EnumValues.empty();
    for (const std::string& candidate : variable.EnumValues) {
      if (candidate == given->second) allowed = true;
    }
    if (!allowed) {
      return {"", Error::Plain("the variable " + name + " in the server URL has invalid value " + given->second +
                               ". Must be " + JoinBracketed(variable.EnumValues))};
    }
    internal::ReplaceAll(url, placeholder, given->second);
  }
  return {std::move(url), Error()};
}

std::pair<std::string, Error> Configuration::ServerURLWithContext(const Context& ctx, std::string_view endpoint) const {
  const ServerConfigurations* servers = &Servers;
  // An endpoint's own list takes the place of the general one completely: the index counts within
  // it, and if it is empty the call fails rather than returning to Servers.
  if (auto it = OperationServers.find(std::string(endpoint)); it != OperationServers.end()) servers = &it->second;

  // Without a usable context there are no overrides to read, so the first server is taken.
  if (!ctx.valid()) return servers->URL(0);

  // The index is resolved first, so when both context values have a wrong type the index error is
  // the one reported.
  auto [index, index_err] = OperationIndex(ctx, endpoint);
  if (index_err) return {"", index_err};
  auto [variables, variables_err] = OperationVariablesFor(ctx, endpoint);
  if (variables_err) return {"", variables_err};
  return servers->URL(index, variables);
}

}  // namespace zoderavi
