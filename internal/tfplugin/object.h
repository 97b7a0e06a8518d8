// A plan, a prior state, a configuration or a new state: a value with its schema.
#pragma once

#include <memory>
#include <utility>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

class TfObject {
 public:
  TfObject() = default;
  TfObject(std::shared_ptr<const Schema> schema, Value raw) : schema_(std::move(schema)), raw_(std::move(raw)) {}

  const Value& raw() const { return raw_; }
  const Schema* schema() const { return schema_.get(); }
  bool IsNull() const { return raw_.IsNull(); }

  template <class M>
  Diagnostics Get(M& out) const {
    return FromValue(raw_, out);
  }
  template <class M>
  Diagnostics Set(const M& model) {
    if (!schema_) return NoSchema();
    Value v;
    Diagnostics d = ToValue(model, schema_->type(), v);
    if (!d.HasError()) raw_ = std::move(v);
    return d;
  }
  // Sets one top-level attribute; other attributes stay (null when the object was null).
  Diagnostics SetAttribute(const Path& path, Value v);
  // The object leaves the state (a null value).
  void RemoveResource() { raw_ = schema_ ? Value::Null(schema_->type()) : Value(); }

 private:
  static Diagnostics NoSchema();

  std::shared_ptr<const Schema> schema_;
  Value raw_;
};

}  // namespace tfplugin
