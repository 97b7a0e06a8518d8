// The hand-written part of one documentation page: what the schema does not
// say. One markdown file per page under tools/docs/source/:
//
//   ---
//   subcategory: Servers
//   description: One line, used when the schema has no description.
//   ---
//   Prose that follows the description on the page.
//
//   ## Attributes
//
//   - `organization_id`: text for an attribute the schema leaves undescribed
//   - `items.created_at`: nested attributes by their dotted path
//
//   ## Any other heading
//
//   Sections that close the page, in this order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace docs {

struct Section {
  std::string heading;  // without "## "
  std::string body;     // markdown, without surrounding blank lines
};

struct DocSource {
  std::string subcategory;
  std::string description;  // used only when the schema has none
  std::string intro;
  std::map<std::string, std::string> attributes;  // dotted path -> text
  std::vector<Section> sections;
};

// Parses a source file's text; `error` says what is wrong (with the line).
DocSource ParseDocSource(const std::string& text, std::string& error);

}  // namespace docs
