// Answer header lines as the transport receives them (the input split into
// lines), the header set built from them, and the content-type checks that
// pick the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "header_lines.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string line(input.substr(start, end - start));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));  // the transport drops empty lines
    start = end + 1;
  }
  const zoderavi::Headers headers = zoderavi::internal::ParseHeaderLines(lines);
  for (const auto& [name, value] : headers.entries()) {
    if (name.empty() || name.find(':') != std::string::npos) __builtin_trap();
    if (!headers.Has(name) || headers.Values(name).empty()) __builtin_trap();
    (void)zoderavi::internal::MatchesJsonCheck(value);
    (void)zoderavi::internal::MatchesXmlCheck(value);
  }
  zoderavi::Headers copy = headers;
  if (!headers.empty()) {
    const std::string first = headers.entries().front().first;
    copy.Set(first, "x");
    if (copy.Get(first) != "x" || copy.Values(first).size() != 1) __builtin_trap();
    copy.Del(first);
    if (copy.Has(first)) __builtin_trap();
  }
  return 0;
}
