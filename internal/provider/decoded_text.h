// A text as its reader sees it once escapes are decoded: JSON string escapes
// ("\u0073", "\n", "\/"), XML and HTML character references ("&#115;",
// "&#x73;", "&amp;") and percent escapes ("%73"), with the way back from each
// decoded range to the bytes it came from. Masking searches the decoded text
// and masks the bytes of the original.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zoderavi::provider {

class DecodedText {
 public:
  // Decodes one level of escapes (an escape inside an escape, "\\u0073",
  // needs a second DecodedText of this one's text).
  explicit DecodedText(std::string_view source);

  const std::string& text() const { return text_; }
  // False when the source held no escape: text() is the source.
  bool changed() const { return !escapes_.empty(); }
  // The range of the source that the decoded range [begin, end) came from;
  // an escape is never split.
  std::pair<std::size_t, std::size_t> SourceRange(std::size_t begin, std::size_t end) const;

 private:
  struct Escape {
    std::size_t at;             // in text_
    std::size_t length;         // decoded bytes
    std::size_t source_at;      // in the source
    std::size_t source_length;  // bytes of the escape
  };
  // Where the decoded position `pos` lies in the source; `end`: as the end
  // of a range (after the whole escape that holds pos - 1).
  std::size_t SourceOf(std::size_t pos, bool end) const;

  std::string text_;
  std::vector<Escape> escapes_;
};

}  // namespace zoderavi::provider
