/*
 * Translates the plugin's own schemas, diagnostics, paths and values into protocol messages, and
 * dynamic values back again. The ToProto overloads fill a message the caller owns and build on
 * each other: a list of diagnostics converts each entry, which converts its path, while a schema
 * converts its attributes recursively. Values go out as msgpack, with JSON added only where a
 * DynamicValue already holds it.
 */
#include "internal/tfplugin/convert.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "internal/tfplugin/codec.h"

namespace tfplugin::internal {
namespace {

void AttributeToProto(const Attribute& attr, tfplugin6::Schema::Attribute* out) {
  out->set_name(attr.name);
  out->set_description(attr.description);
  out->set_description_kind(tfplugin6::PLAIN);
  out->set_required(attr.required);
  out->set_optional(attr.optional);
  out->set_computed(attr.computed);
  out->set_sensitive(attr.sensitive);
  if (attr.kind == Attribute::Kind::kListNested) {
    // Nested attributes travel as a nested type rather than a cty type, so the
    // host keeps the per-attribute flags of the elements.
    auto* nested = out->mutable_nested_type();
    nested->set_nesting(tfplugin6::Schema::Object::LIST);
    // Recursion keeps lists nested within lists intact at any depth.
    for (const Attribute& child : attr.nested) AttributeToProto(child, nested->add_attributes());
  } else {
    out->set_type(attr.type().JsonType());
  }
}

}  // namespace

void ToProto(const Diagnostic& d, tfplugin6::Diagnostic* out) {
  out->set_severity(d.severity == Diagnostic::Severity::kError ? tfplugin6::Diagnostic::ERROR
                                                               : tfplugin6::Diagnostic::WARNING);
  out->set_summary(d.summary);
  out->set_detail(d.detail);
  // Calling mutable_attribute would make the field present even with no steps, so a diagnostic
  // without a path must not reach it.
  if (d.attribute.has_value() && !d.attribute->empty()) ToProto(*d.attribute, out->mutable_attribute());
}

void ToProto(const Diagnostics& diags, google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>* out) {
  for (const Diagnostic& d : diags.items()) ToProto(d, out->Add());
}

void ToProto(const Path& path, tfplugin6::AttributePath* out) {
  for (const Path::Step& step : path.steps()) {
    auto* s = out->add_steps();
    // One step is added per path element: attribute "servers", index 0, attribute "id" become
    // three steps in that order. Whatever is neither Attr nor Index is sent as a string key.
    std::visit(
        [s](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Path::Attr>) {
            s->set_attribute_name(v.name);
          } else if constexpr (std::is_same_v<T, Path::Index>) {
            s->set_element_key_int(v.index);
          } else {
            s->set_element_key_string(v.key);
          }
        },
        step);
  }
}

void ToProto(const Schema& schema, tfplugin6::Schema* out) {
  out->set_version(schema.version);
  auto* block = out->mutable_block();
  block->set_version(schema.version);
  block->set_description(schema.description);
  block->set_description_kind(tfplugin6::PLAIN);
  for (const Attribute& attr : schema.attributes) AttributeToProto(attr, block->add_attributes());
}

DynamicValue FromProto(const tfplugin6::DynamicValue& dv) { return DynamicValue::View(dv.msgpack(), dv.json()); }
// Moves the payload strings out of the message, so the caller must not rely on its msgpack or json
// afterwards.
DynamicValue FromProto(tfplugin6::DynamicValue&& dv) {
  return DynamicValue::Taken(std::move(*dv.mutable_msgpack()), std::move(*dv.mutable_json()));
}

// Msgpack is the form that can carry unknown values; the JSON form has none.
void ToProto(const Value& value, tfplugin6::DynamicValue* out) { out->set_msgpack(EncodeMsgpack(value)); }

void ToProto(DynamicValue&& value, tfplugin6::DynamicValue* out) {
  // The JSON is copied first because TakeMsgpack on the next line consumes the value.
  if (!value.json().empty()) out->set_json(std::string(value.json()));
  out->set_msgpack(std::move(value).TakeMsgpack());
}

}  // namespace tfplugin::internal
