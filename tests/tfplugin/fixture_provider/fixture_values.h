/*
 * Builds typed values that match the fixture provider's schemas, so tests can state whole objects
 * in plain strings. ThingType, ItemsType and ProviderType repeat by hand the attribute names and
 * types declared in main.cpp, so a schema change there has to be repeated here. Thing runs its
 * four texts through Str, which picks null, unknown or a known string.
 */
#pragma once

// Values of the fixture provider's types, for the protocol tests.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "internal/tfplugin/proto/tfplugin6.pb.h"
#include "internal/tfplugin/value.h"

namespace testsupport::fixture {

// The build has to define this macro as a string literal.
inline const char kBinary[] = TFPLUGIN_FIXTURE_PROVIDER;

inline tfplugin::Type ThingType() {
  using tfplugin::Type;
  return Type::Object(
      {{"configured", Type::String()}, {"id", Type::String()}, {"mode", Type::String()}, {"name", Type::String()}});
}
inline tfplugin::Type ItemsType() {
  using tfplugin::Type;
  return Type::Object({{"configured", Type::String()},
                       {"items", Type::List(Type::Object({{"name", Type::String()}, {"size", Type::Number()}}))},
                       {"prefix", Type::String()}});
}
inline tfplugin::Type ProviderType() { return tfplugin::Type::Object({{"endpoint", tfplugin::Type::String()}}); }

// A string attribute: null without a text, unknown for "<unknown>".
inline tfplugin::Value Str(std::optional<std::string> s) {
  if (!s.has_value()) return tfplugin::Value::Null(tfplugin::Type::String());
  // The marker text is reserved: a known string "<unknown>" cannot be built here.
  if (*s == "<unknown>") return tfplugin::Value::Unknown(tfplugin::Type::String());
  return tfplugin::Value::String(*s);
}

// All four parameters share one type, so swapped arguments still compile; the order is id, name,
// mode, configured.
inline tfplugin::Value Thing(std::optional<std::string> id, std::optional<std::string> name,
                             std::optional<std::string> mode, std::optional<std::string> configured) {
  return tfplugin::Value::Object(
      ThingType(), {{"configured", Str(configured)}, {"id", Str(id)}, {"mode", Str(mode)}, {"name", Str(name)}});
}

// Yields one "summary: detail" line per diagnostic, and an empty string for none.
inline std::string DiagnosticsText(const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& diags) {
  std::string out;
  for (const auto& d : diags) out += d.summary() + ": " + d.detail() + "\n";
  return out;
}

}  // namespace testsupport::fixture
