// Diagnostics: what an operation reports to the host instead of throwing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/tfplugin/path.h"

namespace tfplugin {

// A plain aggregate that the Add methods of Diagnostics fill by position, so the order of the
// fields matters.
struct Diagnostic {
  enum class Severity { kError, kWarning };
  Severity severity = Severity::kError;
  std::string summary;
  std::string detail;
  // Unset when the diagnostic names no attribute; the conversion to the protocol treats an empty
  // path the same way.
  std::optional<Path> attribute;
  bool operator==(const Diagnostic&) const = default;
};

// Rewrites a text before it leaves the plugin: the provider's way of keeping
// its secrets out of what the host shows and stores.
using TextMask = std::function<std::string(std::string_view)>;

class Diagnostics {
 public:
  void AddError(std::string summary, std::string detail);
  void AddWarning(std::string summary, std::string detail);
  void AddAttributeError(Path path, std::string summary, std::string detail);
  void AddAttributeWarning(Path path, std::string summary, std::string detail);
  void Append(const Diagnostics& other);
  void Add(Diagnostic d) { items_.push_back(std::move(d)); }
  // Every summary and detail rewritten by `mask`.
  void MaskWith(const TextMask& mask);

  bool HasError() const;
  bool empty() const { return items_.empty(); }
  // Refers to the live list: a later addition can invalidate iterators and element references
  // taken from it.
  const std::vector<Diagnostic>& items() const { return items_; }

 private:
  std::vector<Diagnostic> items_;
};

}  // namespace tfplugin
