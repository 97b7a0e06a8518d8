/*
 * Builds the schema of a listing that takes no arguments: one computed list, "items", whose
 * element attributes the caller passes in.
 */
#include "internal/provider/list_datasource.h"

namespace zoderavi::provider::internal {

tfplugin::Schema ListSchema(const std::string& plural, const std::vector<tfplugin::Attribute>& items) {
  std::string capitalised = plural;
  // "labels" becomes "Labels"; an empty name or another first character stays unchanged.
  if (!capitalised.empty() && capitalised[0] >= 'a' && capitalised[0] <= 'z') {
    capitalised[0] = static_cast<char>(capitalised[0] - 32);  // ASCII, whatever the process locale
  }
  tfplugin::Schema s;
  s.description = "List " + plural + " for the organization (org-scoped).";
  s.attributes = {
      tfplugin::ListNestedAttribute("items", items).Computed().Describe(capitalised + " returned by the API."),
  };
  return s;
}

}  // namespace zoderavi::provider::internal
