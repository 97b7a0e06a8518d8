// Template part of decode.h: answer bodies into results and error models.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {

namespace decode_traits {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

template <class M>
concept HasTitle = requires(const M& m) {
  m.GetTitle();
};
template <class M>
concept HasDetail = requires(const M& m) {
  m.GetDetail();
};

// The plain text form of one accessor's value.
template <class V>
std::string PlainText(const V& value) {
  using T = std::remove_cvref_t<V>;
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatFloat64(static_cast<double>(value));  // "1.5", whatever the locale
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(value);
  } else if constexpr (requires { value.ToJson(); }) {
    const auto json = value.ToJson();
    return json.is_string() ? json.template get<std::string>() : EncodeJson(json);
  } else {
    static_assert(kUnsupported<T>, "formatErrorMessage: Title or Detail of an unsupported type");
    return {};
  }
}

}  // namespace decode_traits

// Fills `target` from one document (ctx.from_xml tells which reader made
// it). Text that is not well-formed fails before the target is changed.
template <class T>
Error DecodeDocument(T& target, std::string_view text, const DecodeContext& ctx) {
  JsonReader reader(text);
  if constexpr (decode_traits::IsOptional<T>::value) {
    T value;
    Error err = DecodeField(reader, value, "", "", ctx);
    if (!reader.Finish()) return reader.SyntaxError();
    target = std::move(value);
    return err;
  } else if constexpr (json_traits::IsVector<T>::value) {
    if (ctx.from_xml) {
      // The document's root element is one more element of the list.
      std::optional<typename T::value_type> element;
      Error err = DecodeField(reader, element, "", "", ctx);
      if (!reader.Finish()) return reader.SyntaxError();
      if (element.has_value()) target.push_back(std::move(*element));
      return err;
    }
    std::optional<T> list;
    Error err = DecodeField(reader, list, "", "", ctx);
    if (!reader.Finish()) return reader.SyntaxError();
    target = list.has_value() ? std::move(*list) : T{};
    return err;
  } else {
    static_assert(decode_traits::kUnsupported<T>, "decode: the target must be a string, an optional or a vector");
    return {};
  }
}

// An XML document as the JSON text of its node tree, for the same reader.
std::string XmlAsJsonText(const JsonNode& node);

template <class T>
Error decode(T& target, std::string_view body, std::string_view contentType) {
  if (body.empty()) return {};
  if constexpr (std::is_same_v<T, std::string>) {
    target = std::string(body);
    return {};
  } else {
    if (MatchesXmlCheck(contentType)) {
      auto [node, err] = ParseXmlAsNodes(body);
      if (err) return err;
      return DecodeDocument(target, XmlAsJsonText(node), DecodeContext{true});
    }
    if (MatchesJsonCheck(contentType)) return DecodeDocument(target, body, DecodeContext{false});
    return Error::Plain("undefined response type");
  }
}

template <class M, class Each>
Error decodeEach(std::string_view body, std::string_view contentType, Each&& each) {
  if (body.empty()) return {};
  if (MatchesXmlCheck(contentType)) {
    // XML lists are short and have no streaming form here: decoded whole.
    std::vector<M> list;
    Error err = decode(list, body, contentType);
    if (err) return err;
    for (M& element : list) {
      if (!each(std::move(element))) break;
    }
    return {};
  }
  if (!MatchesJsonCheck(contentType)) return Error::Plain("undefined response type");
  const DecodeContext ctx{false};
  JsonReader reader(body);
  const JsonKind kind = reader.Peek();
  if (kind == JsonKind::kNull) {
    reader.Skip();
    return reader.Finish() ? Error() : reader.SyntaxError();
  }
  if (kind != JsonKind::kArray) {
    reader.Skip();
    if (reader.failed()) return reader.SyntaxError();
    return TypeMismatch(kind, "", "", json_traits::TypeNameOf<std::vector<M>>());
  }
  reader.BeginArray();
  while (reader.NextElement()) {
    M element{};
    Error err = DecodeElement(reader, element, "", "", ctx);
    // Only a whole, well-formed element is handed over.
    if (reader.failed()) return reader.SyntaxError();
    if (err) return err;
    if (!each(std::move(element))) return {};
  }
  return reader.Finish() ? Error() : reader.SyntaxError();
}

template <class M>
std::string formatErrorMessage(std::string_view status, const M* model) {
  std::string text;
  if constexpr (decode_traits::HasTitle<M>) {
    if (model != nullptr) text = decode_traits::PlainText(model->GetTitle());
  }
  if constexpr (decode_traits::HasDetail<M>) {
    if (model != nullptr) text = text + " (" + decode_traits::PlainText(model->GetDetail()) + ")";
  }
  return formatErrorMessage(status, text);
}

}  // namespace zoderavi::internal
