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

namespace testsupport {

// An enumeration that refuses values outside its list.
class SampleStatus {
 public:
  static constexpr std::string_view kName = "SampleStatus";
  // A default status holds the empty text, which DecodeFrom would refuse.
  SampleStatus() = default;
  // The list is not checked here: SampleStatus("paused") can be built in code, though decoding the
  // same text fails.
  explicit SampleStatus(std::string v) : value_(std::move(v)) {}
  const std::string& value() const { return value_; }
  nlohmann::json ToJson() const { return value_; }
  // Accepts only a JSON string from the list. On either refusal value_ keeps what it held before.
  zoderavi::Error DecodeFrom(zoderavi::internal::JsonReader& reader, const zoderavi::internal::DecodeContext&) {
    if (reader.Peek() != zoderavi::internal::JsonKind::kString) {
      // The refused value is still skipped, so that the reader does not stay on it.
      reader.Skip();
      return zoderavi::Error::Plain("json: cannot unmarshal number into Go value of type string");
    }
    std::string text;
    reader.ReadString(text);
    // The text sits in a local until it passes: "queued" is stored, while "paused" yields "paused
    // is not a valid SampleStatus" and never reaches value_. The comparison is case-sensitive.
    if (text != "queued" && text != "running") return zoderavi::Error::Plain(text + " is not a valid SampleStatus");
    value_ = text;
    return {};
  }
  bool operator==(const SampleStatus&) const = default;

 private:
  std::string value_;
};

// A nested model with private fields behind setters and getters, where SampleModel exposes its
// fields directly. The setters can fill a field but not unset it again.
class SampleChild {
 public:
  static constexpr std::string_view kName = "SampleChild";
  void SetName(std::string v) { name_ = std::move(v); }
  // Hands out the optional itself, so a caller can tell an unset name from an empty one.
  const std::optional<std::string>& name() const { return name_; }
  void SetCount(std::int32_t v) { count_ = v; }
  const std::optional<std::int32_t>& count() const { return count_; }

  std::pair<nlohmann::json, zoderavi::Error> ToMap() const {
    // Starts as an explicit object because a default-constructed json is null; a child without any
    // entries is then {} and not null.
    nlohmann::json map = nlohmann::json::object();
    zoderavi::Error err;
    zoderavi::internal::PutField(map, "name", name_, err);
    zoderavi::internal::PutField(map, "count", count_, err);
    // One `err` is passed through both puts, and the map is returned even beside an error, so
    // callers have to look at the error first.
    return {map, err};
  }
  zoderavi::Error DecodeFrom(zoderavi::internal::JsonReader& reader, const zoderavi::internal::DecodeContext& ctx) {
    // The position of a key here is the index the lambda receives: "name" is 0 and "count" is 1.
    // Reordering the keys without the cases would decode values into the wrong fields.
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "count"};
    return zoderavi::internal::DecodeObject(
        reader, kName, kKeys, [&](std::size_t i, zoderavi::internal::JsonReader& v) -> zoderavi::Error {
          switch (i) {
            case 0:
              return zoderavi::internal::DecodeField(v, name_, kName, "name", ctx);
            // Stands for index 1. A third key needs a case of its own, or its value would be
            // decoded into count_.
            default:
              return zoderavi::internal::DecodeField(v, count_, kName, "count", ctx);
          }
        });
  }
  // Compares the optionals too: an unset count differs from a count of 0.
  bool operator==(const SampleChild&) const = default;

 private:
  std::optional<std::string> name_;
  std::optional<std::int32_t> count_;
};

// One property of every supported kind.
class SampleModel {
 public:
  static constexpr std::string_view kName = "SampleModel";
  std::optional<std::string> id;
  std::optional<std::string> Id;  // "ID": an exact match wins over "id"
  std::optional<std::int32_t> total;
  std::optional<bool> enabled;
  std::optional<zoderavi::Timestamp> created_at;
  std::optional<zoderavi::FreeFormObject> payload;
  std::optional<std::vector<std::string>> tags;
  std::optional<SampleChild> child;
  std::optional<std::vector<SampleChild>> children;
  std::optional<SampleStatus> status;

  std::pair<nlohmann::json, zoderavi::Error> ToMap() const {
    nlohmann::json map = nlohmann::json::object();
    zoderavi::Error err;
    zoderavi::internal::PutField(map, "id", id, err);
    // JSON keys are case-sensitive, so "id" and "ID" are separate entries and both can appear in
    // one map.
    zoderavi::internal::PutField(map, "ID", Id, err);
    zoderavi::internal::PutField(map, "total", total, err);
    zoderavi::internal::PutField(map, "enabled", enabled, err);
    zoderavi::internal::PutField(map, "created_at", created_at, err);
    zoderavi::internal::PutField(map, "payload", payload, err);
    zoderavi::internal::PutField(map, "tags", tags, err);
    zoderavi::internal::PutField(map, "child", child, err);
    zoderavi::internal::PutField(map, "children", children, err);
    zoderavi::internal::PutField(map, "status", status, err);
    return {map, err};
  }
  // Builds the map first and encodes it only when no field failed, so an error always comes with
  // empty text, never with partial JSON.
  std::pair<std::string, zoderavi::Error> MarshalJSON() const {
    auto [map, err] = ToMap();
    if (err) return {"", err};
    return {zoderavi::internal::EncodeJson(map), {}};
  }
  // Decodes into this existing object rather than returning a new one.
  zoderavi::Error UnmarshalJSON(std::string_view data) { return zoderavi::internal::UnmarshalInto(*this, data); }
  zoderavi::Error DecodeFrom(zoderavi::internal::JsonReader& reader, const zoderavi::internal::DecodeContext& ctx) {
    // Must stay in step with the switch below, index by index: "child" is the eighth key, so it
    // arrives as 7 and case 7 fills `child`. A new field needs an entry here, a larger array size,
    // a case, and a line in ToMap().
    static constexpr std::array<std::string_view, 10> kKeys = {"id",      "ID",   "total", "enabled",  "created_at",
                                                               "payload", "tags", "child", "children", "status"};
    return zoderavi::internal::DecodeObject(
        reader, kName, kKeys, [&](std::size_t i, zoderavi::internal::JsonReader& v) -> zoderavi::Error {
          switch (i) {
            case 0:
              return zoderavi::internal::DecodeField(v, id, kName, "id", ctx);
            case 1:
              return zoderavi::internal::DecodeField(v, Id, kName, "ID", ctx);
            case 2:
              return zoderavi::internal::DecodeField(v, total, kName, "total", ctx);
            case 3:
              return zoderavi::internal::DecodeField(v, enabled, kName, "enabled", ctx);
            case 4:
              return zoderavi::internal::DecodeField(v, created_at, kName, "created_at", ctx);
            case 5:
              return zoderavi::internal::DecodeField(v, payload, kName, "payload", ctx);
            case 6:
              return zoderavi::internal::DecodeField(v, tags, kName, "tags", ctx);
            case 7:
              return zoderavi::internal::DecodeField(v, child, kName, "child", ctx);
            case 8:
              return zoderavi::internal::DecodeField(v, children, kName, "children", ctx);
            // Covers index 9, "status", the last key.
            default:
              return zoderavi::internal::DecodeField(v, status, kName, "status", ctx);
          }
        });
  }
  // Covers all ten fields, so `id` and `Id` both have to agree, and nested children are compared
  // by their own equality.
  bool operator==(const SampleModel&) const = default;
};

// An error model with Title and Detail, as formatErrorMessage reads them.
class SampleProblem {
 public:
  static constexpr std::string_view kName = "SampleProblem";
  std::optional<std::string> title;
  std::optional<std::string> detail;
  // Unset and empty both come back as ""; read the optional member where the difference matters.
  std::string GetTitle() const { return title.value_or(""); }
  std::string GetDetail() const { return detail.value_or(""); }
  std::pair<nlohmann::json, zoderavi::Error> ToMap() const {
    nlohmann::json map = nlohmann::json::object();
    zoderavi::Error err;
    zoderavi::internal::PutField(map, "title", title, err);
    zoderavi::internal::PutField(map, "detail", detail, err);
    return {map, err};
  }
  zoderavi::Error DecodeFrom(zoderavi::internal::JsonReader& reader, const zoderavi::internal::DecodeContext& ctx) {
    static constexpr std::array<std::string_view, 2> kKeys = {"title", "detail"};
    return zoderavi::internal::DecodeObject(
        reader, kName, kKeys, [&](std::size_t i, zoderavi::internal::JsonReader& v) -> zoderavi::Error {
          // With two keys the index needs no switch: 0 is "title" and the other one is "detail".
          return i == 0 ? zoderavi::internal::DecodeField(v, title, kName, "title", ctx)
                        : zoderavi::internal::DecodeField(v, detail, kName, "detail", ctx);
        });
  }
  bool operator==(const SampleProblem&) const = default;
};

}  // namespace testsupport
