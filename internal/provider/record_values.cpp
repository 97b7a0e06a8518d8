/*
 * Compares ids ignoring the case of ASCII letters only, so "AB-1" matches "ab-1".
 */
#include "internal/provider/record_values.h"

namespace zoderavi::provider::internal {

bool SameID(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace zoderavi::provider::internal
