// Text replacement shared by the runtime's URL and query builders.
#pragma once

#include <string>
#include <string_view>

namespace zoderavi::internal {

// Replaces every occurrence of `from` (not empty) in `text` by `to`, scanning
// left to right without rescanning replaced text.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace zoderavi::internal
