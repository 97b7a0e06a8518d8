/*
 * Turns the text of a hand-written markdown page into a DocSource. The text is split into lines,
 * the optional front matter is consumed, and the rest is gathered into a block that is flushed
 * when a "## " heading or the end of the text closes it. A flush stores the block as the intro,
 * the attribute map or a named section, depending on the heading above it. The first error stops
 * the parse and what was filled until then is still returned, so callers must look at the error
 * string.
 */
#include "doc_source.h"

#include <sstream>

namespace docs {
namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Drops leading and trailing blank lines.
std::string TrimBlankLines(const std::vector<std::string>& lines) {
  std::size_t begin = 0, end = lines.size();
  while (begin < end && Trim(lines[begin]).empty()) ++begin;
  while (end > begin && Trim(lines[end - 1]).empty()) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += '\n';
    out += lines[i];
  }
  return out;
}

// "- `path`: text", continued on lines indented by two spaces.
bool ParseAttributes(const std::vector<std::string>& lines, std::size_t first_line,
                     std::map<std::string, std::string>& out, std::string& error) {
  std::string current;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "line " + std::to_string(first_line + i) + ": ";
    if (Trim(line).empty()) continue;
    if (line.rfind("- `", 0) == 0) {
      // The path starts after the three opening characters: in "- `items.created_at`: text" close
      // is 19, so the path is the 16 characters from index 3.
      const auto close = line.find("`:", 3);
      if (close == std::string::npos) {
        error = where + "an attribute line reads \"- `path`: text\"";
        return false;
      }
      current = line.substr(3, close - 3);
      if (out.count(current) != 0) {
        error = where + "`" + current + "` is described twice";
        return false;
      }
      out[current] = Trim(line.substr(close + 2));
    } else if (line.rfind("  ", 0) == 0 && !current.empty()) {
      out[current] += ' ';
      out[current] += Trim(line);
    } else {
      error = where + "expected \"- `path`: text\" or a continuation indented by two spaces";
      return false;
    }
  }
  // Checked only after the last line, because an entry may leave its first line bare and put the
  // text on a continuation.
  for (const auto& [path, text] : out) {
    if (text.empty()) {
      error = "`" + path + "` has no text";
      return false;
    }
  }
  return true;
}

}  // namespace

DocSource ParseDocSource(const std::string& text, std::string& error) {
  DocSource out;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // With CRLF endings the exact "---" comparisons below would otherwise never match.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  std::size_t i = 0;
  if (!lines.empty() && lines[0] == "---") {
    for (i = 1; i < lines.size() && lines[i] != "---"; ++i) {
      // Split at the first colon, so a value may contain further ones.
      const auto colon = lines[i].find(':');
      if (colon == std::string::npos) {
        error = "line " + std::to_string(i + 1) + ": front matter reads \"key: value\"";
        return out;
      }
      const std::string key = Trim(lines[i].substr(0, colon));
      std::string value = Trim(lines[i].substr(colon + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (key == "subcategory") {
        out.subcategory = value;
      } else if (key == "description") {
        out.description = value;
      } else {
        error = "line " + std::to_string(i + 1) + ": unknown front matter key \"" + key + "\"";
        return out;
      }
    }
    if (i == lines.size()) {
      error = "the front matter has no closing \"---\"";
      return out;
    }
    ++i;
  }

  std::vector<std::string> block;
  std::string heading;  // empty: the intro
  std::size_t block_start = i + 1;
  bool seen_attributes = false;
  // Reads heading and block_start of the section being closed, so it has to run before either
  // moves on to the next heading.
  auto flush = [&]() -> bool {
    if (heading.empty()) {
      out.intro = TrimBlankLines(block);
    } else if (heading == "Attributes") {
      if (seen_attributes) {
        error = "two \"## Attributes\" sections";
        return false;
      }
      seen_attributes = true;
      if (!ParseAttributes(block, block_start, out.attributes, error)) return false;
    } else {
      out.sections.push_back({heading, TrimBlankLines(block)});
    }
    block.clear();
    return true;
  };
  for (; i < lines.size(); ++i) {
    if (lines[i].rfind("## ", 0) == 0) {
      if (!flush()) return out;
      heading = Trim(lines[i].substr(3));
      block_start = i + 2;
      continue;
    }
    block.push_back(lines[i]);
  }
  flush();
  return out;
}

}  // namespace docs
