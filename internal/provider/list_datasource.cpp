#include "internal/provider/list_datasource.h"

namespace zoderavi::provider::internal {

std::vector<tfplugin::Attribute> ListItemAttributes(const std::string& idDescription, bool effect) {
  using tfplugin::StringAttribute;
  std::vector<tfplugin::Attribute> attrs = {
      StringAttribute("id").Computed().Describe(idDescription),
      StringAttribute("organization_id").Computed(),
      StringAttribute("created_at").Computed().Describe("RFC3339, UTC."),
      StringAttribute("updated_at").Computed().Describe("RFC3339, UTC."),
      StringAttribute("key").Computed(),
      StringAttribute("value").Computed(),
  };
  if (effect) attrs.push_back(StringAttribute("effect").Computed());
  attrs.push_back(StringAttribute("raw").Computed().Describe("Full JSON for the item."));
  return attrs;
}

tfplugin::Schema ListSchema(const std::string& plural, const std::vector<tfplugin::Attribute>& items) {
  std::string capitalised = plural;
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
