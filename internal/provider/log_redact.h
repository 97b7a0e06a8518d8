// What the provider's log entries must never show in the clear: credential
// headers, the configured credentials wherever they turn up, private keys and
// other secrets in bodies. Used only while logging is on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {

// Replaces a masked value.
inline constexpr std::string_view kLogMask = "[MASKED]";

// "Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET", and the cookie and
// proxy credential headers, in any letter case.
bool IsCredentialHeader(std::string_view name);

class LogRedactor {
 public:
  // `secrets`: values to mask wherever they appear (the configured
  // credentials); empty ones are ignored.
  explicit LogRedactor(std::vector<std::string> secrets);

  // `text` with every secret and every PEM private key block masked.
  std::string Text(std::string_view text) const;
  // One line per header, "Name: value", credential headers masked.
  std::string Headers(const zoderavi::Headers& headers) const;
  // A body as logged: JSON members that hold secrets ("private_key",
  // "org_secret", tokens, ...) masked, then Text() over the whole.
  std::string Body(std::string_view body) const;

 private:
  std::vector<std::string> secrets_;
};

// True for JSON member names that hold secrets.
bool IsSecretMember(std::string_view name);

}  // namespace zoderavi::provider
