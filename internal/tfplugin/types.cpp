// Conversions between model field types and values.
#include "internal/tfplugin/types.h"

namespace tfplugin::internal {

// An empty path stands for the whole value: the error then names no attribute and the text has no
// " at ..." part. Otherwise the path goes both into the text and onto the diagnostic.
Diagnostics ConversionError(const Path& path, const std::string& detail) {
  Diagnostics diags;
  const std::string where = path.empty() ? "" : " at " + path.String();
  std::string text = "An unexpected error occurred converting the value" + where + ": " + detail;
  if (path.empty()) {
    diags.AddError("Value Conversion Error", std::move(text));
  } else {
    diags.AddAttributeError(path, "Value Conversion Error", std::move(text));
  }
  return diags;
}

Path AttrPath(const Path& base, std::string_view name) { return base.Attribute(std::string(name)); }

// True lets the caller go on reading. False means one error has already been added to diags, so
// the ReadField overloads return at once and leave their output field as it was.
bool CheckKind(const Value& v, Type::Kind kind, const char* what, const Path& path, Diagnostics& diags) {
  if (v.type().kind() == kind) return true;
  // A null or unknown without a type of its own (the default value) fits any field.
  if (v.type().kind() == Type::Kind::kDynamic && !v.IsKnown()) return true;
  diags.Append(ConversionError(
      path, std::string("the model holds a ") + what + ", but the value is of type " + v.type().FriendlyName() + "."));
  return false;
}

Diagnostics ReadField(const Value& v, String& out, const Path& path) {
  Diagnostics diags;
  if (!CheckKind(v, Type::Kind::kString, "string", path, diags)) return diags;
  if (v.IsNull()) {
    out = String::Null();
  } else if (v.IsUnknown()) {
    out = String::Unknown();
  } else if (auto shared = v.SharedString()) {
    out = String::Shared(std::move(shared));
  } else {
    out = String::Known(v.AsString());
  }
  return diags;
}

Diagnostics ReadField(const Value& v, Int64& out, const Path& path) {
  Diagnostics diags;
  if (!CheckKind(v, Type::Kind::kNumber, "64-bit whole number", path, diags)) return diags;
  if (v.IsNull()) {
    out = Int64::Null();
  } else if (v.IsUnknown()) {
    out = Int64::Unknown();
  } else if (v.AsNumber().is_int64()) {
    out = Int64::Known(v.AsNumber().int64());
  } else {
    diags.Append(
        ConversionError(path, "the number " + v.AsNumber().String() + " is not a whole number that fits 64 bits."));
  }
  return diags;
}

// Compares types alone, before there is a value, so the exception CheckKind makes for untyped
// nulls does not apply. The last arm can say "a list" because KindOfField yields only string,
// number or list.
std::string FieldKindMismatch(Type::Kind field, const Type& attribute) {
  if (attribute.kind() == field) return "";
  const char* what = field == Type::Kind::kString   ? "a string"
                     : field == Type::Kind::kNumber ? "a 64-bit whole number"
                                                    : "a list";
  return std::string("the model holds ") + what + ", but the attribute is of type " + attribute.FriendlyName() + ".";
}

}  // namespace tfplugin::internal
