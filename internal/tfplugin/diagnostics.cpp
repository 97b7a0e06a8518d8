// Diagnostics collected by an operation.
#include "internal/tfplugin/diagnostics.h"

namespace tfplugin {

void Diagnostics::AddError(std::string summary, std::string detail) {
  items_.push_back({Diagnostic::Severity::kError, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddWarning(std::string summary, std::string detail) {
  items_.push_back({Diagnostic::Severity::kWarning, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::AddAttributeError(Path path, std::string summary, std::string detail) {
  items_.push_back({Diagnostic::Severity::kError, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::AddAttributeWarning(Path path, std::string summary, std::string detail) {
  items_.push_back({Diagnostic::Severity::kWarning, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::Append(const Diagnostics& other) {
  // A copy first: `other` may be this very list.
  std::vector<Diagnostic> more = other.items_;
  items_.insert(items_.end(), more.begin(), more.end());
}

// Works in place on the items held now, so a diagnostic added later keeps its text as given, and
// attribute paths never pass through the mask. An empty `mask` throws std::bad_function_call once
// there is an item to rewrite.
void Diagnostics::MaskWith(const TextMask& mask) {
  for (Diagnostic& d : items_) {
    d.summary = mask(d.summary);
    d.detail = mask(d.detail);
  }
}

// Warnings alone leave this false, as does an empty list: a warning followed by an error gives
// true, found at the second item.
bool Diagnostics::HasError() const {
  for (const Diagnostic& d : items_) {
    if (d.severity == Diagnostic::Severity::kError) return true;
  }
  return false;
}

}  // namespace tfplugin
