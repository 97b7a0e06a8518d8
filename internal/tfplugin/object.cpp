// Writing single attributes of a plan or state.
#include "internal/tfplugin/object.h"

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/equivalence.h"

namespace tfplugin {

Diagnostics TfObject::NoSchema() {
  Diagnostics diags;
  diags.AddError("Value Conversion Error", "The object has no schema, so no value can be stored in it.");
  return diags;
}

// Decodes on first use and caches the result in the mutable raw_, leaving encoded_ in place, so
// both forms can be present at once. The returned reference refers to raw_ itself, so a later
// change to the object also changes what it shows.
const Value& TfObject::raw() const {
  if (!raw_) {
    // The bytes were written from a model against this very type, so they
    // decode; should they not, the object reads as null.
    auto decoded = DecodeMsgpack(*encoded_, schema_->type());
    raw_ = decoded.second.empty() ? std::move(decoded.first) : Value::Null(schema_->type());
  }
  return *raw_;
}

// encoded_ wins whenever it is present, so any method that changes raw_ must also reset encoded_,
// or the host would get the old value.
std::string TfObject::Msgpack() const { return encoded_ ? *encoded_ : EncodeMsgpack(*raw_); }

std::string TfObject::TakeMsgpack() {
  std::string out = encoded_ ? std::move(*encoded_) : EncodeMsgpack(*raw_);
  // Moving the string out leaves encoded_ engaged with unspecified contents, so this reset has to
  // follow the move.
  RemoveResource();
  return out;
}

void TfObject::Replace(Value v) {
  raw_ = std::move(v);
  encoded_.reset();
  wholly_known_ = true;
}

void TfObject::RemoveResource() {
  raw_ = schema_ ? Value::Null(schema_->type()) : Value();
  encoded_.reset();
  wholly_known_ = true;
}

std::vector<PlannedDifference> TfObject::KeepPlannedValues(const TfObject& plan) {
  std::vector<PlannedDifference> differences;
  const Value& planned = plan.raw();
  // Nothing is merged when the plan as a whole is null or unknown, or when this object is null.
  if (!planned.IsKnown() || IsNull()) return differences;
  Value merged = raw_ ? *raw_ : Value::Null(schema_->type());
  if (!raw_) {
    // Not kept: when nothing changes, the encoded form is what the host gets.
    auto decoded = DecodeMsgpack(*encoded_, schema_->type(), &planned);
    if (!decoded.second.empty()) return differences;
    merged = std::move(decoded.first);
  }
  if (!(merged.type() == planned.type())) return differences;
  bool changed = false;
  for (const auto& attribute : planned.type().attributes()) {
    const Value p = planned.GetAttr(attribute.first);
    const Value held = merged.GetAttr(attribute.first);
    if (!p.IsWhollyKnown() || held == p) continue;
    const Attribute* a = schema_ ? schema_->Find(attribute.first) : nullptr;
    if (a == nullptr || !equivalence::Equivalent(*a, p, held)) {
      // The difference is only reported: the planned value is still stored below. An attribute the
      // schema lacks always counts as different and is marked not sensitive.
      differences.push_back({attribute.first, p, held, a != nullptr && a->sensitive});
    }
    merged = merged.WithAttr(attribute.first, p);
    changed = true;
  }
  if (changed) {  // otherwise the encoded form stays
    raw_ = std::move(merged);
    encoded_.reset();
  }
  return differences;
}

Diagnostics TfObject::SetAttribute(const Path& path, Value v) {
  if (!schema_) return NoSchema();
  Diagnostics diags;
  // Exactly one step, and that an attribute name, is accepted: a path with a second step, such as
  // an index into a list, gives nullptr here and is refused.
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
  // Works on a copy of the full value, decoded if need be, so the other attributes survive when
  // encoded_ is dropped below.
  Value base = raw();
  if (!(base.type() == type) || !base.IsKnown()) base = Value::Object(type, {});  // an object of nulls
  // raw_ is filled before encoded_ is cleared, so at least one form is present throughout.
  raw_ = base.WithAttr(attr->name, std::move(v));
  encoded_.reset();
  return diags;
}

}  // namespace tfplugin
