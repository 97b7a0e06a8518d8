// What the provider's log entries and diagnostics must never show in the
// clear: credential headers, the configured credentials wherever they turn up,
// private keys and other secrets in bodies, and the user info and parameter
// values of URLs. Texts are searched as written and as decoded (JSON string
// escapes, XML character references, percent escapes), so that an escaped
// secret is masked too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zoderavi/runtime/http.h"

namespace zoderavi::provider {

// Replaces a masked value.
inline constexpr std::string_view kLogMask = "[MASKED]";

// The headers of the API's security schemes ("Authorization", "X-API-KEY",
// "X-ORG-KEY", "X-ORG-SECRET"), and the cookie and proxy credential headers,
// in any letter case.
bool IsCredentialHeader(std::string_view name);

namespace internal {
struct MaskRange {
  std::size_t begin, end;
};
// `text` with each range (overlapping ones joined) replaced by kLogMask.
std::string MaskRanges(std::string_view text, std::vector<MaskRange> ranges);
}  // namespace internal

class LogRedactor {
 public:
  // `secrets`: values to mask wherever they appear (the configured
  // credentials); empty ones are ignored.
  explicit LogRedactor(std::vector<std::string> secrets);

  // `text` with every secret, every PEM private key block, and the user info
  // and every query and fragment value of each URL masked, whether written
  // literally or escaped.
  std::string Text(std::string_view text) const;
  // One line per header, "Name: value", credential headers masked.
  std::string Headers(const zoderavi::Headers& headers) const;
  // A body as logged or quoted. A JSON body is read string by string: members
  // that hold secrets ("private_key", "org_secret", tokens, ...) are masked,
  // every string goes through Text() as decoded, and a secret or private key
  // split across consecutive strings masks each of them whole. Any other body
  // goes through Text().
  std::string Body(std::string_view body) const;

 private:
  // Where the secrets, private key blocks and (with `urls`) the secret parts
  // of URLs lie in `text` as written.
  std::vector<internal::MaskRange> Hits(std::string_view text, bool urls = true) const;

  std::vector<std::string> secrets_;
};

// True for JSON member names that hold secrets.
bool IsSecretMember(std::string_view name);

}  // namespace zoderavi::provider
