/*
 * Turns raw header lines into fields in one pass, holding each field back until the next line
 * shows whether it is continued.
 */
#include "header_lines.h"

#include <utility>

namespace zoderavi::internal {

Headers ParseHeaderLines(const std::vector<std::string>& lines) {
  Headers headers;
  std::string name, value;
  bool pending = false;
  auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  for (const auto& line : lines) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && pending) {
      value += ' ';  // a folded continuation line
      value += trim(line);
      continue;
    }
    // The held field is complete now. Moving from name and value is fine because both are assigned
    // again before pending is next set.
    if (pending) headers.Add(std::move(name), std::move(value));
    pending = false;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    name = line.substr(0, colon);
    value = trim(line.substr(colon + 1));
    pending = true;
  }
  // The last field has no following line to release it.
  if (pending) headers.Add(std::move(name), std::move(value));
  return headers;
}

}  // namespace zoderavi::internal
