// Validation of a configuration against its schema.
#include "internal/tfplugin/planning.h"

namespace tfplugin {
namespace {

void AddMissingRequired(const Path& path, Diagnostics& diags) {
  diags.AddAttributeError(path, "Missing Configuration for Required Attribute",
                          "Must set a configuration value for the " + path.String() +
                              " attribute as the provider has marked it as required.\n\n"
                              "Refer to the provider documentation or contact the provider developers for additional "
                              "information about configurable attributes that are required.");
}

// Calls check(attribute, path, value) for every attribute of `object`, nested
// ones of known list elements included.
template <class Check>
void EachAttribute(const std::vector<Attribute>& attributes, const Value& object, const Path& base, Check& check) {
  // Visits each attribute before those nested in it, and calls check for null and unknown values
  // too, so that a missing one can be noticed. Only known lists are entered, and null or unknown
  // elements are skipped: nothing is reported inside them, though later elements keep their own
  // index in the path.
  for (const Attribute& a : attributes) {
    const Path path = base.Attribute(a.name);
    const Value v = object.GetAttr(a.name);
    check(a, path, v);
    if (a.kind != Attribute::Kind::kListNested || !v.IsKnown()) continue;
    const auto& elements = v.AsList();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].IsKnown()) {
        EachAttribute(a.nested, elements[i], path.ElementAt(static_cast<std::int64_t>(i)), check);
      }
    }
  }
}

}  // namespace

// Collects all findings in one walk instead of stopping at the first. A configuration that is null
// or unknown as a whole gives no diagnostics.
Diagnostics ValidateConfig(const Schema& schema, const Value& config) {
  Diagnostics diags;
  if (!config.IsKnown()) return diags;
  auto check = [&](const Attribute& a, const Path& path, const Value& v) {
    // Purely computed attributes must be null here. An unknown value is refused as well, because
    // it means that the configuration sets the attribute to something.
    if (a.computed && !a.optional && !a.required && !v.IsNull()) {
      diags.AddAttributeError(path, "Invalid Configuration for Read-Only Attribute",
                              "Cannot set value for this attribute as the provider has marked it as read-only. "
                              "Remove the configuration line setting the value.");
    }
    // An unknown value passes, since it may still turn out to be set; only null counts as missing.
    if (a.required && v.IsNull()) AddMissingRequired(path, diags);
    // Validators therefore receive known values only and need not handle null or unknown
    // themselves.
    if (!v.IsKnown()) return;
    for (const ValidatorPtr& validator : a.validators) {
      if (validator) validator->Validate(v, path, diags);
    }
  };
  EachAttribute(schema.attributes, config, Path(), check);
  return diags;
}

// Runs just the required check of ValidateConfig, with the same walk and message, leaving out
// read-only attributes and validators. Running both on one configuration reports each missing
// attribute twice.
Diagnostics RequiredSet(const Schema& schema, const Value& config) {
  Diagnostics diags;
  if (!config.IsKnown()) return diags;
  auto check = [&](const Attribute& a, const Path& path, const Value& v) {
    if (a.required && v.IsNull()) AddMissingRequired(path, diags);
  };
  EachAttribute(schema.attributes, config, Path(), check);
  return diags;
}

}  // namespace tfplugin
