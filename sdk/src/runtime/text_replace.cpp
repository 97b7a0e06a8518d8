/*
 * Builds the result in a second string, so `text`, and views into it, stay intact until the final
 * move.
 */
#include "text_replace.h"

namespace zoderavi::internal {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern would match without advancing `pos`, and the loop would not end.
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace zoderavi::internal
