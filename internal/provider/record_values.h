// Moving values between the service's records and Terraform values, shared by
// the resources and data sources.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

// A present field becomes a known string with exactly the text received; an
// absent one becomes null. Takes what a model's GetXOk() returns.
inline tfplugin::String StringFromOk(std::pair<const std::string*, bool> field) {
  if (!field.second || field.first == nullptr) return tfplugin::String::Null();
  return tfplugin::String::Known(*field.first);
}

// The text of a known value; absent when the value is null or unknown.
inline std::optional<std::string> KnownText(const tfplugin::String& value) {
  if (!value.IsKnown()) return std::nullopt;
  return value.ValueString();
}

// The record as compact JSON for "raw". Writing these records cannot fail; if
// it ever did, "raw" would hold what was written.
template <class M>
tfplugin::String RawJSON(const M& record) {
  auto [text, err] = record.MarshalJSON();
  (void)err;
  return tfplugin::String::Known(std::string(text.begin(), text.end()));
}

// A success answer without a record must not become state: the object would
// be stored with every attribute null.
inline void AddNoRecord(tfplugin::Diagnostics& diags, const std::string& summary, const std::string& noun) {
  diags.AddError(summary, "the service returned no " + noun + " record");
}

}  // namespace zoderavi::provider::internal
