// Small hand-written models in the shape the generator emits, for the tests of
// the JSON, XML and decoding helpers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::testing {

// An enumeration that refuses values outside its list.
class SampleStatus {
 public:
  static constexpr std::string_view kName = "SampleStatus";
  // Starts with empty text, which is not on the list that DecodeFrom accepts.
  SampleStatus() = default;
  // Takes the text unchecked. The list is enforced in DecodeFrom alone, so a test can build a
  // value such as "paused" that decoding would refuse.
  explicit SampleStatus(std::string v) : value_(std::move(v)) {}
  const std::string& value() const { return value_; }
  nlohmann::json ToJson() const { return value_; }
  Error DecodeFrom(internal::JsonReader& reader, const internal::DecodeContext&) {
    if (reader.Peek() != internal::JsonKind::kString) {
      // The unwanted value is still consumed, so the reader does not stay in front of it when the
      // error is returned.
      reader.Skip();
      return Error::Plain("json: cannot unmarshal number into Go value of type string");
    }
    // Read into a local first: a refused text leaves value_ as it was. "paused" gives the error
    // "paused is not a valid SampleStatus".
    std::string text;
    reader.ReadString(text);
    if (text != "queued" && text != "running") return Error::Plain(text + " is not a valid SampleStatus");
    value_ = text;
    return {};
  }
  bool operator==(const SampleStatus&) const = default;

 private:
  std::string value_;
};

// The nested object of SampleModel, used there both singly and in a list. Its members are private
// and optional, so a field that was never set stays distinct from one set to "" or 0. The setters
// can fill a field but not unset it again.
class SampleChild {
 public:
  static constexpr std::string_view kName = "SampleChild";
  void SetName(std::string v) { name_ = std::move(v); }
  const std::optional<std::string>& name() const { return name_; }
  void SetCount(std::int32_t v) { count_ = v; }
  const std::optional<std::int32_t>& count() const { return count_; }

  std::pair<nlohmann::json, Error> ToMap() const {
    nlohmann::json map = nlohmann::json::object();
    // One error is handed to both PutField calls and returned beside the map, so a caller has to
    // look at it before using the map.
    Error err;
    internal::PutField(map, "name", name_, err);
    internal::PutField(map, "count", count_, err);
    return {map, err};
  }
  Error DecodeFrom(internal::JsonReader& reader, const internal::DecodeContext& ctx) {
    // The order here fixes the numbers in the switch below: 0 is "name" and 1 is "count".
    // Reordering the keys without the cases would decode values into the wrong members.
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "count"};
    return internal::DecodeObject(reader, kName, kKeys, [&](std::size_t i, internal::JsonReader& v) -> Error {
      switch (i) {
        case 0:
          return internal::DecodeField(v, name_, kName, "name", ctx);
        // The last key takes the default branch, which gives the lambda a return on all paths. A
        // third key would need its own case, or it would land in count_.
        default:
          return internal::DecodeField(v, count_, kName, "count", ctx);
      }
    });
  }
  // Compares the optionals themselves, so an unset count differs from a count of 0.
  bool operator==(const SampleChild&) const = default;

 private:
  std::optional<std::string> name_;
  std::optional<std::int32_t> count_;
};

// One property of every supported kind.
class SampleModel {
 public:
  static constexpr std::string_view kName = "SampleModel";
  // The members are public and optional, unlike SampleChild's, so tests set and clear them
  // directly; an empty optional means the property is unset.
  std::optional<std::string> id;
  std::optional<std::string> Id;  // "ID": an exact match wins over "id"
  std::optional<std::int32_t> total;
  std::optional<bool> enabled;
  std::optional<Timestamp> created_at;
  std::optional<FreeFormObject> payload;
  std::optional<std::vector<std::string>> tags;
  std::optional<SampleChild> child;
  // Unset and an empty list are different states here, and the defaulted comparison tells them
  // apart.
  std::optional<std::vector<SampleChild>> children;
  std::optional<SampleStatus> status;

  std::pair<nlohmann::json, Error> ToMap() const {
    // Starts as an explicit object, since a default-constructed json value is null and a model
    // with nothing set would otherwise not begin as {}.
    nlohmann::json map = nlohmann::json::object();
    Error err;
    internal::PutField(map, "id", id, err);
    // "id" and "ID" are separate keys in the map, because JSON object keys are case-sensitive;
    // neither overwrites the other.
    internal::PutField(map, "ID", Id, err);
    internal::PutField(map, "total", total, err);
    internal::PutField(map, "enabled", enabled, err);
    internal::PutField(map, "created_at", created_at, err);
    internal::PutField(map, "payload", payload, err);
    internal::PutField(map, "tags", tags, err);
    internal::PutField(map, "child", child, err);
    internal::PutField(map, "children", children, err);
    internal::PutField(map, "status", status, err);
    return {map, err};
  }
  std::pair<std::string, Error> MarshalJSON() const {
    auto [map, err] = ToMap();
    // On an error the partly filled map is dropped and the text is empty, so the error has to be
    // checked before the text is used.
    if (err) return {"", err};
    return {internal::EncodeJson(map), {}};
  }
  Error UnmarshalJSON(std::string_view data) { return internal::UnmarshalInto(*this, data); }
  Error DecodeFrom(internal::JsonReader& reader, const internal::DecodeContext& ctx) {
    // Positions match the cases below, from 0 for "id" to 9 for "status". Inserting a key in the
    // middle shifts the later ones: a new key before "total" would move it from 2 to 3, and its
    // case with it.
    static constexpr std::array<std::string_view, 10> kKeys = {"id",      "ID",   "total", "enabled",  "created_at",
                                                               "payload", "tags", "child", "children", "status"};
    return internal::DecodeObject(reader, kName, kKeys, [&](std::size_t i, internal::JsonReader& v) -> Error {
      switch (i) {
        case 0:
          return internal::DecodeField(v, id, kName, "id", ctx);
        // "ID" has its own index, so its value goes to Id and leaves id alone.
        case 1:
          return internal::DecodeField(v, Id, kName, "ID", ctx);
        case 2:
          return internal::DecodeField(v, total, kName, "total", ctx);
        case 3:
          return internal::DecodeField(v, enabled, kName, "enabled", ctx);
        case 4:
          return internal::DecodeField(v, created_at, kName, "created_at", ctx);
        case 5:
          return internal::DecodeField(v, payload, kName, "payload", ctx);
        case 6:
          return internal::DecodeField(v, tags, kName, "tags", ctx);
        case 7:
          return internal::DecodeField(v, child, kName, "child", ctx);
        case 8:
          return internal::DecodeField(v, children, kName, "children", ctx);
        // Index 9, the last key. A new key appended to the list needs a case of its own, or its
        // value would be decoded into status.
        default:
          return internal::DecodeField(v, status, kName, "status", ctx);
      }
    });
  }
  // Member by member and in depth, down to the children in the list and their order.
  bool operator==(const SampleModel&) const = default;
};

// An error model with Title and Detail, as formatErrorMessage reads them.
class SampleProblem {
 public:
  static constexpr std::string_view kName = "SampleProblem";
  std::optional<std::string> title;
  std::optional<std::string> detail;
  // An unset title and an empty one both come back as "", so callers of the getters cannot tell
  // them apart; the member itself can.
  std::string GetTitle() const { return title.value_or(""); }
  std::string GetDetail() const { return detail.value_or(""); }
  std::pair<nlohmann::json, Error> ToMap() const {
    nlohmann::json map = nlohmann::json::object();
    Error err;
    internal::PutField(map, "title", title, err);
    internal::PutField(map, "detail", detail, err);
    return {map, err};
  }
  Error DecodeFrom(internal::JsonReader& reader, const internal::DecodeContext& ctx) {
    static constexpr std::array<std::string_view, 2> kKeys = {"title", "detail"};
    return internal::DecodeObject(reader, kName, kKeys, [&](std::size_t i, internal::JsonReader& v) -> Error {
      // With two keys a single test is enough: index 0 is "title" and the other is "detail". A
      // third key would need a switch as in the models above.
      return i == 0 ? internal::DecodeField(v, title, kName, "title", ctx)
                    : internal::DecodeField(v, detail, kName, "detail", ctx);
    });
  }
  bool operator==(const SampleProblem&) const = default;
};

}  // namespace zoderavi::testing
