/*
 * Compares identifiers ignoring ASCII letter case, so "AB-1" and "ab-1" match.
 */
#include "internal/provider/record_values.h"

#include "zoderavi/runtime/ascii.h"

namespace zoderavi::provider::internal {

bool SameID(std::string_view a, std::string_view b) { return EqualFoldAscii(a, b); }

}  // namespace zoderavi::provider::internal
