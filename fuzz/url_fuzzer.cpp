// URL parsing in the client library: a base URL and a reference (the input
// split at its first newline), written back, redacted and resolved. Writing a
// parsed URL and parsing it again must give the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zoderavi/runtime/http.h"

namespace {

void CheckStable(const zoderavi::Url& url) {
  const std::string text = url.String();
  auto [again, err] = zoderavi::Url::Parse(text);
  if (err || again.String() != text) __builtin_trap();
  (void)url.Redacted();
  (void)url.RequestURI();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view base_text = input.substr(0, nl);
  auto [base, err] = zoderavi::Url::Parse(base_text);
  if (err) return 0;
  CheckStable(base);
  if (nl == std::string_view::npos) return 0;
  auto [ref, ref_err] = zoderavi::Url::Parse(input.substr(nl + 1));
  if (ref_err) return 0;
  CheckStable(ref);
  (void)base.ResolveReference(ref).String();
  return 0;
}
