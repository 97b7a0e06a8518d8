// Parameter encoding: path segments, header and query parameters, content negotiation.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/time.h"

namespace zoderavi::internal {

// Header parameters: one value per name, names in the exact case given.
using HeaderParams = std::map<std::string, std::string>;
// Query and form parameters: names to ordered lists of values.
using QueryParams = std::map<std::string, std::vector<std::string>>;
using FormParams = QueryParams;

// A parameter value of any kind that parameterAddToHeaderOrQuery flattens.
class ParamValue {
 public:
  struct Null {};
  struct Unsupported {
    std::string type_name;
  };                        // written as "<type> value"
  struct MapFormFailed {};  // a model whose map form failed: nothing is added
  using List = std::vector<ParamValue>;
  using Map = std::map<std::string, ParamValue>;
  using Storage = std::variant<Null, bool, std::int64_t, std::uint64_t, float, double, std::string, Timestamp, List,
                               Map, Unsupported, MapFormFailed>;

  ParamValue() = default;
  explicit ParamValue(Storage s) : v_(std::move(s)) {}
  const Storage& storage() const { return v_; }

 private:
  Storage v_ = Null{};
};

// Converts C++ values: optional (absent = null), bool, integers, floating point,
// strings, Timestamp, vectors, string-keyed maps, models (through ToMap), JSON.
ParamValue FromJson(const nlohmann::json& value);
template <class V>
ParamValue ToParamValue(const V& value);

void parameterAddToHeaderOrQuery(HeaderParams& target, std::string_view name, const ParamValue& value,
                                 std::string_view style = "", std::string_view collectionType = "");
void parameterAddToHeaderOrQuery(QueryParams& target, std::string_view name, const ParamValue& value,
                                 std::string_view style = "", std::string_view collectionType = "");

// The text of a path parameter; for a model (map form), the entry under `key`.
std::string parameterValueToString(const ParamValue& value, std::string_view key);

std::string selectHeaderContentType(std::span<const std::string_view> contentTypes);
std::string selectHeaderAccept(std::span<const std::string_view> accepts);

// Escapes one path segment: letters, digits and - _ . ~ $ & + : = @ stay.
std::string PathEscape(std::string_view segment);
// Form encoding: letters, digits and - _ . ~ stay, space becomes "+".
std::string QueryEscape(std::string_view text);
// "name=value" pairs, names in ascending byte order, values in order, joined by "&".
std::string EncodeQuery(const QueryParams& params);
// Go's strconv.FormatFloat(v, 'g', -1, 32).
std::string FormatFloat32(float v);
// Go's strconv.FormatFloat(v, 'g', -1, 64): the shortest text that reads back
// as the same double. Neither depends on the process locale.
std::string FormatFloat64(double v);

}  // namespace zoderavi::internal

#include "zoderavi/runtime/params_inl.h"
