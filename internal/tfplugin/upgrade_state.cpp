/*
 * Turns the saved state in an upgrade request into a value of the schema's current object type, or
 * into an error diagnostic. The version checks come first, so state from an unsupported version is
 * refused before its contents are looked at. The JSON is then decoded against the type, and a
 * recursive walk looks for fractions or oversized numbers in whole-number attributes. Each failure
 * returns early, and upgraded_state is set only on the paths that succeed.
 */
#include "internal/tfplugin/upgrade_state.h"

#include <optional>
#include <utility>

#include "internal/tfplugin/codec.h"

namespace tfplugin::internal {
namespace {

constexpr const char* kUnreadable = "Unable to Read Previously Saved State";

// The first whole-number attribute (at any depth) whose value is not a whole
// number that fits 64 bits: "bits: 2048.5 is not ...".
std::optional<std::string> NotWhole(const std::vector<Attribute>& attributes, const Value& object, const Path& base) {
  // Null and unknown objects have no attributes to look at; this also covers such elements of a
  // nested list, which reach here through the recursion.
  if (!object.IsKnown()) return std::nullopt;
  for (const Attribute& a : attributes) {
    const Value v = object.GetAttr(a.name);
    if (!v.IsKnown()) continue;
    const Path path = base.Attribute(a.name);
    if (a.kind == Attribute::Kind::kInt64 && !v.AsNumber().is_int64()) {
      return path.String() + ": " + v.AsNumber().String() + " is not a whole number that fits 64 bits";
    }
    if (a.kind != Attribute::Kind::kListNested) continue;
    const auto& elements = v.AsList();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // The first bad number ends the search at every depth, so the user sees one attribute per
      // attempt, with the element's index in its path.
      if (auto bad = NotWhole(a.nested, elements[i], path.ElementAt(static_cast<std::int64_t>(i)))) return bad;
    }
  }
  return std::nullopt;
}

}  // namespace

rpc::UpgradeResourceState::Response UpgradeState(const std::string& type_name, const Schema& schema,
                                                 const rpc::UpgradeResourceState::Request& req) {
  rpc::UpgradeResourceState::Response resp;
  const std::string current = std::to_string(schema.version);
  const std::string stored = std::to_string(req.version);
  // Only a greater version is refused here. With schema version 2, a stored 3 fails, while 0, 1
  // and 2 are all decoded directly as the current type.
  if (req.version > schema.version) {
    resp.diagnostics.AddError(
        "Unable to Upgrade Resource State",
        "The saved state of this " + type_name + " was written with schema version " + stored +
            ", but this provider knows schema versions up to " + current +
            ": a newer version of the provider wrote it. Use that version (or a later one), or remove the object "
            "from the state and import it again.");
    return resp;
  }
  if (req.version < 0) {
    resp.diagnostics.AddError("Unable to Upgrade Resource State",
                              "The saved state of this " + type_name + " claims schema version " + stored +
                                  ", which no provider writes (this provider's schema version is " + current +
                                  "): the state was changed outside Terraform.");
    return resp;
  }
  const Type object_type = schema.type();
  const rpc::RawState& raw = req.raw_state;
  // Without JSON, a filled flat map is an error, since reading it as null would silently drop a
  // saved object. With both empty there is no state, and the answer is a null of the object type.
  if (raw.json.empty()) {
    if (!raw.flatmap.empty()) {
      resp.diagnostics.AddError(kUnreadable,
                                "The saved state of this " + type_name +
                                    " is in the flat map format of very old Terraform versions, which this provider "
                                    "cannot read. Refresh the state with a Terraform version that writes JSON state.");
      return resp;
    }
    resp.upgraded_state = Value::Null(object_type);
    return resp;
  }
  auto [state, error] = DecodeJsonState(raw.json, object_type);
  // Checked only after a successful decode, as state is not meaningful otherwise. Its message goes
  // into the same error string, so both failures share the report below.
  if (error.empty()) {
    if (auto bad = NotWhole(schema.attributes, state, Path())) error = *bad;
  }
  if (!error.empty()) {
    resp.diagnostics.AddError(kUnreadable, "The saved state of this " + type_name + " could not be read: " + error);
    return resp;
  }
  resp.upgraded_state = std::move(state);
  return resp;
}

}  // namespace tfplugin::internal
