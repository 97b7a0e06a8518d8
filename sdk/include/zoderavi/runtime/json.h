// JSON as the models read and write it.
//
// Writing: compact, object members in ascending byte order of their keys,
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD.
// Reading: members matched to properties by exact key, then ASCII
// case-insensitively; unknown members dropped; null leaves a property absent;
// a value of the wrong type is reported (the first such error) while the other
// members still decode; the later of two duplicate members wins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json_reader.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi {

// A free-form JSON object (members kept in ascending key order).
using FreeFormObject = nlohmann::json;

namespace internal {

// A document read from XML; members keep their document order.
using JsonNode = nlohmann::ordered_json;

struct DecodeContext {
  // Set when the document came from XML: scalars arrive as text and are
  // converted to the property's type.
  bool from_xml = false;
};

// Converts an XML document into a node tree: elements with children become
// objects (repeated names become arrays), leaves become strings.
std::pair<JsonNode, Error> ParseXmlAsNodes(std::string_view text);

std::string EncodeJson(const nlohmann::json& value);
// Writes `value` as XML under a root element `root`.
std::string EncodeXml(std::string_view root, const nlohmann::json& value);
// Quotes one string the way EncodeJson does.
std::string QuoteJsonString(std::string_view text);

// The name of a kind in type-mismatch texts ("number", "string", ...).
std::string_view JsonKindName(JsonKind kind);

// The index of the key a member name matches: exactly, else without regard to
// ASCII letter case; keys.size() when none does. The exact search starts at
// `hint`, as members mostly come in the order of the keys.
std::size_t MatchKey(std::span<const std::string_view> keys, std::string_view name, std::size_t hint = 0);

// Reads an object member by member in document order; `assign(index, reader)`
// is called for each member that matches keys[index] and must read its value.
// Returns the first error (from a value that is not an object, or from
// `assign`); later members are still decoded.
template <class Assign>
Error DecodeObject(JsonReader& reader, std::string_view model_name, std::span<const std::string_view> keys,
                   Assign&& assign);

// "json: cannot unmarshal <kind> into Go struct field <model>.<key> of type <type>"-style text.
Error TypeMismatch(JsonKind got, std::string_view model_name, std::string_view key, std::string_view want);

// The same text with the value spelled out ("number 3000000000"), as for a
// number out of the property's range.
Error TypeMismatchValue(std::string_view got, std::string_view model_name, std::string_view key, std::string_view want);

// The scalar property types; a null has been handled by the caller. Each reads
// the value, also when it does not fit.
Error DecodeValue(JsonReader& reader, std::optional<std::string>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx);
Error DecodeValue(JsonReader& reader, std::optional<std::int32_t>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx);
Error DecodeValue(JsonReader& reader, std::optional<bool>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext& ctx);
Error DecodeValue(JsonReader& reader, std::optional<Timestamp>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext& ctx);
Error DecodeValue(JsonReader& reader, std::optional<FreeFormObject>& out, std::string_view model_name,
                  std::string_view key, const DecodeContext& ctx);

// Decodes one property. Supported: std::string, std::int32_t, bool, Timestamp,
// FreeFormObject, std::vector<T>, and any type with
// `Error DecodeFrom(JsonReader&, const DecodeContext&)` (models, enums).
// A null leaves `out` absent.
template <class T>
Error DecodeField(JsonReader& reader, std::optional<T>& out, std::string_view model_name, std::string_view key,
                  const DecodeContext& ctx);

// A whole JSON document into a model or enumeration (UnmarshalJSON): text that
// is not well-formed fails before anything is changed; a null leaves a model
// as it is.
template <class M>
Error UnmarshalInto(M& target, std::string_view text);

// Writes one present property into a map form; the first error is kept in `err`.
// Supported: the types DecodeField supports; models through ToMap(), enums
// through ToJson().
template <class T>
void PutField(nlohmann::json& map, std::string_view key, const std::optional<T>& value, Error& err);

}  // namespace internal
}  // namespace zoderavi

#include "zoderavi/runtime/json_inl.h"
