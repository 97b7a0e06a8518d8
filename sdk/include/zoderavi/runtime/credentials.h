// The credentials of a call: API keys that a request context carries for the
// security schemes of the API.
#pragma once

#include <map>
#include <string>

#include "zoderavi/runtime/context.h"

namespace zoderavi {

// A credential that a caller puts into the request context under ContextAPIKeys.
struct APIKey {
  std::string Key;
  std::string Prefix;  // when not empty, sent before the key with one space
};

// The key of each security scheme, by the scheme's name: "BearerAuth"
// (Authorization), "ApiKeyAuth" (X-API-KEY), "OrgKeyAuth" (X-ORG-KEY),
// "OrgSecretAuth" (X-ORG-SECRET). An operation sends those of its schemes
// that the map holds; a name the API does not define fails the call.
using APIKeys = std::map<std::string, APIKey>;

// `ctx` carrying `keys` under ContextAPIKeys, in the one type the operations
// read there (in place of keys an outer context carried).
Context WithAPIKeys(const Context& ctx, APIKeys keys);
// `ctx` carrying the keys it already has and `key` for `scheme`.
Context WithAPIKey(const Context& ctx, std::string scheme, APIKey key);
// `ctx` carrying a user's access token for "BearerAuth", sent as
// "Authorization: Bearer <token>".
Context WithBearerToken(const Context& ctx, std::string token);

}  // namespace zoderavi
