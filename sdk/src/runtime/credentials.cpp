/*
 * Attaches API credentials to a Context under one key; each helper derives a new context and
 * leaves the one passed in unchanged.
 */
#include "zoderavi/runtime/credentials.h"

#include <any>
#include <string>
#include <utility>

namespace zoderavi {

Context WithAPIKeys(const Context& ctx, APIKeys keys) {
  return ctx.WithValue(ContextAPIKeys, std::any(std::move(keys)));
}

Context WithAPIKey(const Context& ctx, std::string scheme, APIKey key) {
  APIKeys keys;
  // Starting from a copy of the held keys preserves the other schemes' entries.
  if (const std::any* held = ctx.valid() ? ctx.Value(ContextAPIKeys) : nullptr) {
    if (const auto* existing = std::any_cast<APIKeys>(held)) keys = *existing;
  }
  keys[std::move(scheme)] = std::move(key);
  return WithAPIKeys(ctx, std::move(keys));
}

Context WithBearerToken(const Context& ctx, std::string token) {
  return WithAPIKey(ctx, "BearerAuth", APIKey{std::move(token), "Bearer"});
}

}  // namespace zoderavi
