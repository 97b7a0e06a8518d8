// Content-type checks and the text of error answers.
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "zoderavi/runtime/decode.h"

namespace zoderavi::internal {

namespace {

// RE2 compiles the pattern on the first call and later calls share it. The optional group takes a
// prefix ending in '+', so application/problem+json matches as well as text/json; [^;] keeps it
// from running into the parameters.
const RE2& JsonCheck() {
  static const RE2 pattern("(?i:(?:application|text)/(?:[^;]+\\+)?json)");
  return pattern;
}

const RE2& XmlCheck() {
  static const RE2 pattern("(?i:(?:application|text)/(?:[^;]+\\+)?xml)");
  return pattern;
}

// Compiled while the program starts, before any operation can run.
[[maybe_unused]] const bool kChecksCompiled = JsonCheck().ok() && XmlCheck().ok();

}  // namespace

bool MatchesJsonCheck(std::string_view contentType) { return RE2::PartialMatch(contentType, JsonCheck()); }

bool MatchesXmlCheck(std::string_view contentType) { return RE2::PartialMatch(contentType, XmlCheck()); }

// The text the library's dump writes, but written with a stack of its own, as
// ParseXmlAsNodes builds the tree: the dump recurses once per level, and a
// document of ten thousand levels then overflows a thread's stack in builds
// with large frames (clang's AddressSanitizer: about 4 KiB a level).
std::string XmlAsJsonText(const JsonNode& node) {
  struct Open {
    const JsonNode* container;
    JsonNode::const_iterator next;
  };
  std::string out;
  std::vector<Open> open;
  const auto scalar = [&out](const JsonNode& value) {
    out += value.dump(-1, ' ', false, JsonNode::error_handler_t::replace);
  };
  const auto enter = [&](const JsonNode& value) {
    if (value.is_object() || value.is_array()) {
      out += value.is_object() ? '{' : '[';
      open.push_back({&value, value.cbegin()});
    } else {
      scalar(value);
    }
  };
  enter(node);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      out += top.container->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out += ',';
    const auto item = top.next++;
    if (top.container->is_object()) {
      scalar(JsonNode(item.key()));
      out += ':';
    }
    enter(item.value());  // may add to `open`: `top` is not used after it
  }
  return out;
}

std::string formatErrorMessage(std::string_view status, std::string_view title_and_detail) {
  std::string text(status);
  text += ' ';
  text += title_and_detail;
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // Trimming comes after joining, so an empty second part leaves no trailing space.
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace zoderavi::internal
