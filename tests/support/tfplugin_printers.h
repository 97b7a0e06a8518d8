// Readable test output for framework values, paths and diagnostics.
#pragma once

#include <ostream>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print.
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.DebugString(); }
inline void PrintTo(const Path& p, std::ostream* os) { *os << (p.empty() ? "<root>" : p.String()); }
inline void PrintTo(const Diagnostic& d, std::ostream* os) {
  *os << (d.severity == Diagnostic::Severity::kError ? "error" : "warning") << " \"" << d.summary << "\" \"" << d.detail
      << "\"";
  // The path is optional, so a diagnostic without one ends at the closing quote.
  if (d.attribute) *os << " at " << d.attribute->String();
}

}  // namespace tfplugin
