// Validation of a configuration against its schema.
#include "internal/tfplugin/planning.h"

namespace tfplugin {
namespace {

// Walks the schema's attributes next to the configured object, reports values set on read-only
// attributes and runs the validators on known values. ValidateConfig starts the walk at the root,
// and nested lists repeat it for each known element with a path that includes the element's index.
// Errors gather in the one shared diags, so a failure does not stop the rest.
void ValidateAttributes(const std::vector<Attribute>& attributes, const Value& object, const Path& base,
                        Diagnostics& diags) {
  for (const Attribute& a : attributes) {
    const Path path = base.Attribute(a.name);
    const Value v = object.GetAttr(a.name);
    if (a.computed && !a.optional && !a.required && !v.IsNull()) {
      diags.AddAttributeError(path, "Invalid Configuration for Read-Only Attribute",
                              "Cannot set value for this attribute as the provider has marked it as read-only. "
                              "Remove the configuration line setting the value.");
    }
    // This comes after the read-only check on purpose of order: an unknown value for a read-only
    // attribute is still reported, but validators and nested elements need a known one.
    if (!v.IsKnown()) continue;
    for (const ValidatorPtr& validator : a.validators) {
      if (validator) validator->Validate(v, path, diags);
    }
    if (a.kind == Attribute::Kind::kListNested) {
      const auto& elements = v.AsList();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].IsKnown()) {
          ValidateAttributes(a.nested, elements[i], path.ElementAt(static_cast<std::int64_t>(i)), diags);
        }
      }
    }
  }
}

}  // namespace

Diagnostics ValidateConfig(const Schema& schema, const Value& config) {
  Diagnostics diags;
  // A null or unknown configuration has no attributes to look at and gives no diagnostics.
  if (config.IsKnown()) ValidateAttributes(schema.attributes, config, Path(), diags);
  return diags;
}

}  // namespace tfplugin
