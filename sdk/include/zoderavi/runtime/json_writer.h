// Writes a model's JSON form straight from its properties: the same text as
// EncodeJson of its map form (ToMap), without building the map on the way.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi::internal {

// Appends `text` quoted and escaped as EncodeJson writes strings.
void AppendQuotedJson(std::string& out, std::string_view text);
// Appends EncodeJson(value).
void AppendEncodedJson(std::string& out, const nlohmann::json& value);

namespace json_traits {
template <class T>
concept HasAppendJson = requires(const T& v, std::string& out) {
  { v.AppendJSON(out) } -> std::same_as<Error>;
};
}  // namespace json_traits

// Appends one property value; the first error is kept in `err`.
template <class T>
void AppendJsonValue(std::string& out, const T& value, Error& err) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendQuotedJson(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    auto [text, format_err] = value.Format();
    if (format_err && !err) err = format_err;
    AppendQuotedJson(out, text);
  } else if constexpr (std::is_same_v<T, FreeFormObject>) {
    // FreeFormObject{} is JSON null; as a property it stands for an empty object.
    if (value.is_null()) {
      out.append("{}");
    } else if (!value.is_object()) {
      if (!err)
        err = Error::Plain(std::string("json: a free-form object must be a JSON object, not ") + value.type_name());
      out.append("null");
    } else {
      AppendEncodedJson(out, value);
    }
  } else if constexpr (json_traits::IsVector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.push_back(',');
      AppendJsonValue(out, value[i], err);
    }
    out.push_back(']');
  } else if constexpr (json_traits::HasAppendJson<T>) {
    Error model_err = value.AppendJSON(out);
    if (model_err && !err) err = model_err;
  } else if constexpr (json_traits::HasToMap<T>) {
    auto [map, map_err] = value.ToMap();
    if (map_err && !err) err = map_err;
    AppendEncodedJson(out, map);
  } else if constexpr (json_traits::HasToJson<T>) {
    AppendEncodedJson(out, nlohmann::json(value.ToJson()));
  } else {
    static_assert(json_traits::kUnsupported<T>, "AppendJsonValue: unsupported property type");
  }
}

// Writes one object: Field for each property in ascending byte order of the
// keys; absent properties are left out. On an error the text is incomplete
// and Finish returns the first error.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

  template <class T>
  void Field(std::string_view key, const std::optional<T>& value) {
    if (!value.has_value()) return;
    if (!first_) out_.push_back(',');
    first_ = false;
    AppendQuotedJson(out_, key);
    out_.push_back(':');
    AppendJsonValue(out_, *value, err_);
  }

  Error Finish() {
    out_.push_back('}');
    return std::move(err_);
  }

 private:
  std::string& out_;
  bool first_ = true;
  Error err_;
};

}  // namespace zoderavi::internal
