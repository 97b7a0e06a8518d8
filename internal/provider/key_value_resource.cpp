/*
 * Builds the schema of an organization-scoped key/value object. The noun reaches only the
 * description; the attributes are the same for each noun, with "key" and "value" set by the
 * configuration and the others filled in by the provider.
 */
#include "internal/provider/key_value_resource.h"

#include "internal/tfplugin/validators.h"

namespace zoderavi::provider::internal {

tfplugin::Schema KeyValueResourceSchema(const std::string& noun) {
  using tfplugin::StringAttribute;
  tfplugin::Schema s;
  s.description = "Create and manage a " + noun + " (org-scoped).";
  // "updated_at" and "raw" carry no plan modifier, so a planned update shows them as unknown until
  // the apply.
  s.attributes = {
      StringAttribute("id").Computed().Describe("ID (UUID).").Modify(tfplugin::planmodifiers::UseStateForUnknown()),
      // An update changes neither: the plan shows them as they are.
      StringAttribute("organization_id").Computed().Modify(tfplugin::planmodifiers::UseStateForUnknown()),
      StringAttribute("created_at").Computed().Modify(tfplugin::planmodifiers::UseStateForUnknown()),
      StringAttribute("updated_at").Computed(),
      StringAttribute("key").Required().Describe("Key."),
      StringAttribute("value").Required().Describe("Value."),
      StringAttribute("raw").Computed().Describe("Full JSON for the item."),
  };
  return s;
}

}  // namespace zoderavi::provider::internal
