// Flattening of header and query parameters, path-parameter text and content
// negotiation.
#include "zoderavi/runtime/params.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>

#include "request_internal.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::internal {
namespace {

// Turns typed parameter values into the text of headers and query strings, and picks the
// Content-Type and Accept values. FromJson builds a ParamValue tree; Add flattens such a tree into
// named texts and passes them to Store, whose overloads hold the difference between headers and
// queries. PlainText instead writes a tree as one string, for parameterValueToString. Add and
// PlainText pick their branch by the stored type, with the lambdas merged into one visitor. These
// walks and FromJson recurse, so the nesting depth of a value costs stack.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambda types, which have no names that could be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Compares whole entries, so one with parameters, such as "application/json; charset=utf-8", does
// not count.
bool ContainsJson(std::span<const std::string_view> list) {
  for (std::string_view entry : list) {
    if (EqualFoldAscii(entry, "application/json")) return true;
  }
  return false;
}

// Assigns, so a later text under the same name replaces an earlier one. A list therefore leaves
// its last element, unless deepObject gives each element its own name.
void Store(HeaderParams& target, const std::string& name, std::string text, std::string_view) {
  target[name] = std::move(text);
}

// With "csv" a further text is joined to the first entry, so "1" and then "2" leave the single
// entry "1,2". With other collection types they stay two entries.
void Store(QueryParams& target, const std::string& name, std::string text, std::string_view collectionType) {
  auto it = target.find(name);
  // An empty first entry is not joined to, as the result would start with a comma; the new text
  // becomes an entry of its own.
  if (collectionType == "csv" && it != target.end() && !it->second.empty() && !it->second.front().empty()) {
    std::string joined = it->second.front() + "," + text;
    it->second.assign(1, std::move(joined));
    return;
  }
  target[name].push_back(std::move(text));
}

// Stores one text for each leaf and builds the names on the way down. The map {a: 1, b: [2, 3]}
// under f gives f[a]=1, f[b]=2 and f[b]=3; with deepObject the last two are f[b][0]=2 and
// f[b][1]=3. Empty lists and maps store nothing, so the parameter is then absent.
template <class Target>
void Add(Target& target, const std::string& name, const ParamValue& value, std::string_view style,
         std::string_view collectionType) {
  std::visit(Overloaded{
                 [&](const ParamValue::Null&) { Store(target, name, "null", collectionType); },
                 [&](bool b) { Store(target, name, b ? "true" : "false", collectionType); },
                 [&](std::int64_t i) { Store(target, name, std::to_string(i), collectionType); },
                 [&](std::uint64_t u) { Store(target, name, std::to_string(u), collectionType); },
                 [&](float f) { Store(target, name, FormatFloat32(f), collectionType); },
                 [&](double d) { Store(target, name, FormatFloat32(static_cast<float>(d)), collectionType); },
                 [&](const std::string& s) { Store(target, name, s, collectionType); },
                 [&](const Timestamp& t) {
                   // Only years outside 0..9999 fail to format; such a value has no
                   // text form, so nothing is added.
                   auto [text, err] = t.Format();
                   if (!err) Store(target, name, std::move(text), collectionType);
                 },
                 [&](const ParamValue::List& list) {
                   for (std::size_t i = 0; i < list.size(); ++i) {
                     const std::string element_name =
                         style == "deepObject" ? name + "[" + std::to_string(i) + "]" : name;
                     Add(target, element_name, list[i], style, collectionType);
                   }
                 },
                 [&](const ParamValue::Map& map) {
                   for (const auto& [key, entry] : map)
                     Add(target, name + "[" + key + "]", entry, style, collectionType);
                 },
                 [&](const ParamValue::Unsupported& u) { Store(target, name, u.type_name + " value", collectionType); },
                 [&](const ParamValue::MapFormFailed&) {},
             },
             value.storage());
}

// The plain text form of a value, as "%v" writes it.
std::string PlainText(const ParamValue& value) {
  // Doubles keep their float64 precision here, while Add narrows them to float first: 16777217
  // stays as it is here but becomes 16777216 there.
  return std::visit(Overloaded{
                        [](const ParamValue::Null&) -> std::string { return "<nil>"; },
                        [](bool b) -> std::string { return b ? "true" : "false"; },
                        [](std::int64_t i) { return std::to_string(i); },
                        [](std::uint64_t u) { return std::to_string(u); },
                        [](float f) { return FormatFloat32(f); },
                        [](double d) { return FormatFloat64(d); },
                        [](const std::string& s) { return s; },
                        [](const Timestamp& t) {
                          auto [text, err] = t.Format();
                          return err ? std::string() : text;
                        },
                        [](const ParamValue::List& list) {
                          // Elements are separated by spaces and not quoted, so the list 1, 2
                          // reads "[1 2]".
                          std::string out = "[";
                          for (std::size_t i = 0; i < list.size(); ++i) {
                            if (i > 0) out += ' ';
                            out += PlainText(list[i]);
                          }
                          return out + "]";
                        },
                        [](const ParamValue::Map& map) {
                          // Written as "map[a:1 b:2]", with nested values in their own plain form
                          // and the entries in the map's own order.
                          std::string out = "map[";
                          bool first = true;
                          for (const auto& [key, entry] : map) {
                            if (!first) out += ' ';
                            first = false;
                            out += key + ":" + PlainText(entry);
                          }
                          return out + "]";
                        },
                        [](const ParamValue::Unsupported& u) { return u.type_name + " value"; },
                        [](const ParamValue::MapFormFailed&) { return std::string(); },
                    },
                    value.storage());
}

}  // namespace

std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so it has to be released with free and not
  // delete.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  // If demangling fails, the raw name from type_info is returned instead.
  if (status == 0 && demangled) return demangled.get();
  return type.name();
}

ParamValue FromJson(const nlohmann::json& value) {
  using S = ParamValue::Storage;
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return ParamValue();
    case json::value_t::boolean:
      return ParamValue(S(value.get<bool>()));
    case json::value_t::number_integer:
      return ParamValue(S(value.get<std::int64_t>()));
    // Kept apart from the signed case because values above 9223372036854775807 do not fit in an
    // int64.
    case json::value_t::number_unsigned:
      return ParamValue(S(value.get<std::uint64_t>()));
    case json::value_t::number_float:
      return ParamValue(S(value.get<double>()));
    case json::value_t::string:
      return ParamValue(S(value.get<std::string>()));
    case json::value_t::array: {
      ParamValue::List list;
      list.reserve(value.size());
      for (const auto& element : value) list.push_back(FromJson(element));
      return ParamValue(S(std::move(list)));
    }
    case json::value_t::object: {
      ParamValue::Map map;
      for (const auto& [key, entry] : value.items()) map.emplace(key, FromJson(entry));
      return ParamValue(S(std::move(map)));
    }
    case json::value_t::binary:
      break;
  }
  // Binary data has no parameter form. Add stores this as the text "binary value", while
  // parameterValueToString returns an empty string for it.
  return ParamValue(S(ParamValue::Unsupported{"binary"}));
}

// The type of the target picks the Store overload, and with it whether repeated names replace or
// gather.
void parameterAddToHeaderOrQuery(HeaderParams& target, std::string_view name, const ParamValue& value,
                                 std::string_view style, std::string_view collectionType) {
  Add(target, std::string(name), value, style, collectionType);
}

// Entries already in the target count: with "csv" the new text may be joined to one of them,
// otherwise it is added behind them.
void parameterAddToHeaderOrQuery(QueryParams& target, std::string_view name, const ParamValue& value,
                                 std::string_view style, std::string_view collectionType) {
  Add(target, std::string(name), value, style, collectionType);
}

// The key matters only when the value is a map; anything else is written whole and the key is
// ignored.
std::string parameterValueToString(const ParamValue& value, std::string_view key) {
  const auto& storage = value.storage();
  if (const auto* map = std::get_if<ParamValue::Map>(&storage)) {
    // A model: the entry under the key, or nothing when it has none.
    auto it = map->find(std::string(key));
    return it == map->end() ? std::string() : PlainText(it->second);
  }
  // Caught before PlainText, which would turn a null into "<nil>". A null found under a key of a
  // map is not caught here and does come out as "<nil>".
  if (std::holds_alternative<ParamValue::Null>(storage) || std::holds_alternative<ParamValue::MapFormFailed>(storage) ||
      std::holds_alternative<ParamValue::Unsupported>(storage)) {
    return "";
  }
  return PlainText(value);
}

// A body has one type, so a single entry is chosen: JSON wherever it stands in the list, otherwise
// the first. An empty result tells RunSteps to set no header.
std::string selectHeaderContentType(std::span<const std::string_view> contentTypes) {
  if (contentTypes.empty()) return "";
  if (ContainsJson(contentTypes)) return "application/json";
  return std::string(contentTypes.front());
}

std::string selectHeaderAccept(std::span<const std::string_view> accepts) {
  if (accepts.empty()) return "";
  // When JSON is on offer it is the only type asked for, so the other accepted types are not sent.
  if (ContainsJson(accepts)) return "application/json";
  std::string out;
  // Without JSON every type is offered in the given order, as in "text/csv,text/plain".
  for (std::size_t i = 0; i < accepts.size(); ++i) {
    if (i > 0) out += ',';
    out += accepts[i];
  }
  return out;
}

}  // namespace zoderavi::internal
