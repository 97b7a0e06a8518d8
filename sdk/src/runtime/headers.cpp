/*
 * Keeps header fields as an ordered list of name and value pairs in which one name may occur
 * several times. Every lookup is a linear scan comparing names without regard to ASCII case, while
 * the stored spelling is left as it was given.
 */
#include <algorithm>

#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

bool SameName(std::string_view a, std::string_view b) { return EqualFoldAscii(a, b); }

}  // namespace

void Headers::Add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::Set(std::string name, std::string value) {
  // Both scans read `name`, so it is moved from only after they finish. With A, B, a stored,
  // setting "a" leaves a, B.
  auto first = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return SameName(e.first, name); });
  if (first == entries_.end()) {
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  // Only later entries go, so the first one keeps its place.
  entries_.erase(std::remove_if(first + 1, entries_.end(), [&](const Entry& e) { return SameName(e.first, name); }),
                 entries_.end());
  *first = {std::move(name), std::move(value)};
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return SameName(e.first, name); });
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& e : entries_) {
    if (SameName(e.first, name)) return e.second;
  }
  // An absent name looks like an empty value here; Has tells them apart.
  return {};
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& e : entries_) {
    if (SameName(e.first, name)) values.push_back(e.second);
  }
  return values;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return SameName(e.first, name); });
}

}  // namespace zoderavi
