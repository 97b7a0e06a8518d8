// RFC 3339 time stamps as the client library reads them. A parsed time that
// formats must parse back to the same instant and offset.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zoderavi/runtime/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [ts, err] = zoderavi::Timestamp::Parse(text);
  if (err) return 0;
  if (ts.nanos < 0 || ts.nanos > 999999999) __builtin_trap();
  auto [formatted, ferr] = ts.Format();
  if (ferr) return 0;
  auto [back, berr] = zoderavi::Timestamp::Parse(formatted);
  if (berr || !(back == ts)) __builtin_trap();
  return 0;
}
