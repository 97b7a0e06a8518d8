// A plan, a prior state, a configuration or a new state: a value with its schema.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

// A top-level value that KeepPlannedValues stored as planned where the object
// held another value that is not equivalent to it.
struct PlannedDifference {
  std::string attribute;
  Value planned;
  Value held;  // what the object held (for a resource, the service's answer)
  bool sensitive = false;
};

// An object set from a model is held in its msgpack form, which is what the
// host receives; its Value is decoded only when someone asks for it. Like a
// Value, one TfObject is used by one call at a time.
class TfObject {
 public:
  TfObject() = default;
  TfObject(std::shared_ptr<const Schema> schema, Value raw) : schema_(std::move(schema)), raw_(std::move(raw)) {}

  const Value& raw() const;
  const Schema* schema() const { return schema_.get(); }
  bool IsNull() const { return !encoded_ && raw_->IsNull(); }
  bool IsWhollyKnown() const { return encoded_ ? wholly_known_ : raw_->IsWhollyKnown(); }
  // The msgpack form of the value.
  std::string Msgpack() const;
  // The same, moved out: the object is left null.
  std::string TakeMsgpack();

  template <class M>
  Diagnostics Get(M& out) const {
    return FromValue(raw(), out);
  }
  template <class M>
  Diagnostics Set(const M& model) {
    if (!schema_) return NoSchema();
    EncodedModel encoded;
    Diagnostics d = EncodeModel(model, schema_->type(), encoded);
    if (!d.HasError()) {
      encoded_ = std::move(encoded.msgpack);
      wholly_known_ = encoded.wholly_known;
      raw_.reset();
    }
    return d;
  }
  // Sets one top-level attribute; other attributes stay (null when the object was null).
  Diagnostics SetAttribute(const Path& path, Value v);
  // After an apply: every top-level value that `plan` knew wholly is stored as
  // planned, the rest stays as this object has it. The host refuses a new
  // state that differs from a known planned value. Answers the values this
  // object held that differed from the plan other than by an equivalent
  // spelling (equivalence.h), in the schema's order. An object held in its
  // encoded form is read for this sharing the plan's long texts, and stays
  // in that form when nothing changes.
  std::vector<PlannedDifference> KeepPlannedValues(const TfObject& plan);
  // The object leaves the state (a null value).
  void RemoveResource();
  // The whole value replaced by `v`, of the schema's type.
  void Replace(Value v);

 private:
  static Diagnostics NoSchema();

  std::shared_ptr<const Schema> schema_;
  // At least one of the two is present; raw_ is decoded from encoded_ on
  // first use.
  mutable std::optional<Value> raw_ = Value();
  std::optional<std::string> encoded_;
  bool wholly_known_ = true;
};

}  // namespace tfplugin
