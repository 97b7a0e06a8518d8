// Schema types and the builders the object types describe themselves with.
#include "internal/tfplugin/schema.h"

namespace tfplugin {
namespace {

// Keeps the attributes in declared order and recurses through Attribute::type() for nested lists.
Type ObjectOf(const std::vector<Attribute>& attributes) {
  std::vector<std::pair<std::string, Type>> attrs;
  attrs.reserve(attributes.size());
  for (const Attribute& a : attributes) attrs.emplace_back(a.name, a.type());
  return Type::Object(std::move(attrs));
}

}  // namespace

// A nested list with one string attribute "id" becomes a list of objects with a string "id".
Type Attribute::type() const {
  switch (kind) {
    case Kind::kString:
      return Type::String();
    case Kind::kInt64:
      // Terraform has a single number type, so the restriction to integers is not visible in the
      // type.
      return Type::Number();
    case Kind::kListNested:
      return Type::List(ObjectOf(nested));
  }
  // Reached only if `kind` holds none of the enumerators.
  return Type();
}

Type Schema::type() const { return ObjectOf(attributes); }

// Searches the top level only and returns the first match, or null. The pointer goes into
// `attributes`, so changing that vector may invalidate it.
const Attribute* Schema::Find(std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

AttributeBuilder::AttributeBuilder(std::string name, Attribute::Kind kind) {
  attr_.name = std::move(name);
  attr_.kind = kind;
}
AttributeBuilder& AttributeBuilder::Required() {
  attr_.required = true;
  return *this;
}
AttributeBuilder& AttributeBuilder::Optional() {
  attr_.optional = true;
  return *this;
}
AttributeBuilder& AttributeBuilder::Computed() {
  attr_.computed = true;
  return *this;
}
AttributeBuilder& AttributeBuilder::Sensitive() {
  attr_.sensitive = true;
  return *this;
}
AttributeBuilder& AttributeBuilder::Describe(std::string description) {
  attr_.description = std::move(description);
  return *this;
}
AttributeBuilder& AttributeBuilder::Validate(ValidatorPtr v) {
  // A null validator is dropped, so callers may pass one; the others keep the order of the calls.
  if (v) attr_.validators.push_back(std::move(v));
  return *this;
}
AttributeBuilder& AttributeBuilder::Modify(PlanModifierPtr m) {
  if (m) attr_.plan_modifiers.push_back(std::move(m));
  return *this;
}
AttributeBuilder& AttributeBuilder::Equivalent(EquivalencePtr e) {
  // Replaces an earlier equivalence instead of adding to it; null clears it.
  attr_.equivalence = std::move(e);
  return *this;
}
AttributeBuilder& AttributeBuilder::Nested(std::vector<Attribute> attributes) {
  // Replaces the whole list, so a second call discards the first one's attributes.
  attr_.nested = std::move(attributes);
  return *this;
}

AttributeBuilder StringAttribute(std::string name) {
  return AttributeBuilder(std::move(name), Attribute::Kind::kString);
}
AttributeBuilder Int64Attribute(std::string name) { return AttributeBuilder(std::move(name), Attribute::Kind::kInt64); }
AttributeBuilder ListNestedAttribute(std::string name, std::vector<Attribute> nested) {
  AttributeBuilder b(std::move(name), Attribute::Kind::kListNested);
  b.Nested(std::move(nested));
  return b;
}

}  // namespace tfplugin
