// Writing single attributes of a plan or state.
#include "internal/tfplugin/object.h"

namespace tfplugin {

Diagnostics TfObject::NoSchema() {
  Diagnostics diags;
  diags.AddError("Value Conversion Error", "The object has no schema, so no value can be stored in it.");
  return diags;
}

Diagnostics TfObject::SetAttribute(const Path& path, Value v) {
  if (!schema_) return NoSchema();
  Diagnostics diags;
  const auto* attr = path.steps().size() == 1 ? std::get_if<Path::Attr>(&path.steps().front()) : nullptr;
  if (attr == nullptr) {
    diags.AddAttributeError(path, "Invalid Attribute Path",
                            "Only a top-level attribute can be set, not \"" + path.String() + "\".");
    return diags;
  }
  const Type type = schema_->type();
  const Type* at = type.attribute(attr->name);
  if (at == nullptr) {
    diags.AddAttributeError(path, "Invalid Attribute Path", "The schema has no attribute \"" + attr->name + "\".");
    return diags;
  }
  if (!(v.type() == *at)) {
    // A null or unknown without a type of its own takes the attribute's.
    if (v.type().kind() == Type::Kind::kDynamic && !v.IsKnown()) {
      v = v.IsNull() ? Value::Null(*at) : Value::Unknown(*at);
    } else {
      diags.AddAttributeError(path, "Value Conversion Error",
                              "Attribute " + attr->name + " is of type " + at->FriendlyName() +
                                  ", but the value given is of type " + v.type().FriendlyName() + ".");
      return diags;
    }
  }
  Value base = raw_;
  if (!(base.type() == type) || !base.IsKnown()) base = Value::Object(type, {});  // an object of nulls
  raw_ = base.WithAttr(attr->name, std::move(v));
  return diags;
}

}  // namespace tfplugin
