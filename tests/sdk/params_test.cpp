// Parameter flattening, path-segment text, escaping and content negotiation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/model/model_dto_job_status.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/params.h"
#include "zoderavi/runtime/time.h"

namespace zoderavi::internal {
namespace {

// A model with a map form, as the generated models have.
struct FakeModel {
  std::optional<std::string> id;
  std::optional<int> count;
  std::pair<nlohmann::json, Error> ToMap() const {
    nlohmann::json m = nlohmann::json::object();
    // An unset member is left out rather than written as null, so FakeModel{nullopt, 1} maps to
    // {"count":1} and a lookup of "id" finds nothing.
    if (id) m["id"] = *id;
    if (count) m["count"] = *count;
    return {m, {}};
  }
};

// Drives the failure path. The error comes with an empty object, and callers must turn it into no
// query entry at all and into an empty path text.
struct BrokenModel {
  std::pair<nlohmann::json, Error> ToMap() const { return {nlohmann::json::object(), Error::Plain("broken")}; }
};

// Has neither a map form nor a JSON form, so it reaches the fallback text. That text holds the
// qualified type name, so renaming this struct or moving it to another namespace changes the
// expected string.
struct Opaque {};

// Whole seconds since the Unix epoch and the fraction are kept apart: At(1704164645, 500000000) is
// 2024-01-02T03:04:05.5Z.
Timestamp At(std::int64_t seconds, std::int32_t nanos) {
  Timestamp t;
  t.seconds = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  t.nanos = nanos;
  return t;
}

TEST(ParameterAddToQueryTest, FlattensEveryKindOfValue) {
  struct Case {
    const char* name;
    ParamValue value;
    // "deepObject" makes a list use indexed names such as p[0] and p[1]; with an empty style the
    // plain name is repeated.
    std::string style;
    QueryParams want;
  };
  std::map<std::string, int> labels{{"env", 1}, {"tier", 2}};
  // Declared before the table because one row passes its address; it lives until the test ends,
  // whether or not the ParamValue keeps the pointer.
  const std::string text = "pointed";
  // Null values yield the text "null" instead of dropping the name. Doubles are cut to single
  // precision, so 0.123456789 becomes 0.12345679. Nested JSON adds a bracket per object level
  // while a list repeats the name: {"a":{"b":[1,null]}} gives p[a][b] the values "1" and "null".
  const std::vector<Case> cases = {
      {"absent optional", ToParamValue(std::optional<int>()), "", {{"p", {"null"}}}},
      {"null reference", ToParamValue(static_cast<const int*>(nullptr)), "", {{"p", {"null"}}}},
      {"reference to a string", ToParamValue(&text), "", {{"p", {"pointed"}}}},
      {"set optional", ToParamValue(std::optional<int>(4)), "", {{"p", {"4"}}}},
      {"true", ToParamValue(true), "", {{"p", {"true"}}}},
      {"false", ToParamValue(false), "", {{"p", {"false"}}}},
      {"int8", ToParamValue(std::int8_t{-8}), "", {{"p", {"-8"}}}},
      {"int32", ToParamValue(std::int32_t{1}), "", {{"p", {"1"}}}},
      {"int64 min", ToParamValue(std::numeric_limits<std::int64_t>::min()), "", {{"p", {"-9223372036854775808"}}}},
      {"uint64 max", ToParamValue(std::numeric_limits<std::uint64_t>::max()), "", {{"p", {"18446744073709551615"}}}},
      {"float", ToParamValue(1.5f), "", {{"p", {"1.5"}}}},
      {"double at single precision", ToParamValue(0.1), "", {{"p", {"0.1"}}}},
      {"large double", ToParamValue(1e21), "", {{"p", {"1e+21"}}}},
      {"double rounded to single precision", ToParamValue(0.123456789), "", {{"p", {"0.12345679"}}}},
      {"string", ToParamValue(std::string("a b")), "", {{"p", {"a b"}}}},
      {"C string", ToParamValue("lit"), "", {{"p", {"lit"}}}},
      {"time stamp", ToParamValue(At(1704164645, 500000000)), "", {{"p", {"2024-01-02T03:04:05.5Z"}}}},
      {"list repeats the name", ToParamValue(std::vector<std::string>{"a", "b"}), "", {{"p", {"a", "b"}}}},
      {"list in deepObject style",
       ToParamValue(std::vector<int>{7, 8}),
       "deepObject",
       {{"p[0]", {"7"}}, {"p[1]", {"8"}}}},
      {"map", ToParamValue(labels), "", {{"p[env]", {"1"}}, {"p[tier]", {"2"}}}},
      {"model through its map form", ToParamValue(FakeModel{"x1", 3}), "", {{"p[count]", {"3"}}, {"p[id]", {"x1"}}}},
      {"model whose map form fails", ToParamValue(BrokenModel{}), "", {}},
      {"JSON with nesting",
       ToParamValue(nlohmann::json::parse(R"({"a":{"b":[1,null]}})")),
       "",
       {{"p[a][b]", {"1", "null"}}}},
      {"enumeration through its JSON text", ToParamValue(kDtoJobStatusQueued), "", {{"p", {"queued"}}}},
      {"unordered map", ToParamValue(std::unordered_map<std::string, bool>{{"on", true}}), "", {{"p[on]", {"true"}}}},
      {"wrapped alternative", ToParamValue(std::variant<int, std::string>(std::string("w"))), "", {{"p", {"w"}}}},
      {"shared reference", ToParamValue(std::make_shared<int>(9)), "", {{"p", {"9"}}}},
      {"ordered JSON", ToParamValue(nlohmann::ordered_json::array({"x", 2.5})), "", {{"p", {"x", "2.5"}}}},
      {"unsupported type",
       ToParamValue(Opaque{}),
       "",
       {{"p", {"zoderavi::internal::(anonymous namespace)::Opaque value"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each row, since the call adds to what is already there and an earlier row
    // would leak into the comparison.
    QueryParams got;
    parameterAddToHeaderOrQuery(got, "p", c.value, c.style, "");
    // Compares the whole map, so an unexpected extra name fails the row as well as a wrong value.
    EXPECT_EQ(got, c.want);
  }
}

// Without a collection format a second call appends a value under the same name. With "csv" the
// list collapses into one string, so the vector holds "x,y,z" as a single element.
TEST(ParameterAddToQueryTest, AppendsOrJoinsAsCsv) {
  QueryParams q;
  parameterAddToHeaderOrQuery(q, "tag", ToParamValue("a"));
  parameterAddToHeaderOrQuery(q, "tag", ToParamValue("b"));
  EXPECT_EQ(q["tag"], (std::vector<std::string>{"a", "b"}));

  QueryParams csv;
  parameterAddToHeaderOrQuery(csv, "id", ToParamValue(std::vector<std::string>{"x", "y", "z"}), "", "csv");
  EXPECT_EQ(csv["id"], (std::vector<std::string>{"x,y,z"}));

  // An empty first value is not joined to.
  QueryParams empty_first{{"id", {""}}};
  parameterAddToHeaderOrQuery(empty_first, "id", ToParamValue("v"), "", "csv");
  EXPECT_EQ(empty_first["id"], (std::vector<std::string>{"", "v"}));
}

// The header overload stores one string per name, so the second X-Page call overwrites "1" with
// "2" where a query would hold both.
TEST(ParameterAddToHeaderTest, ReplacesAndKeepsTheNameCase) {
  HeaderParams h;
  parameterAddToHeaderOrQuery(h, "X-Org-ID", ToParamValue(std::string("org-1")));
  parameterAddToHeaderOrQuery(h, "X-Page", ToParamValue(1));
  parameterAddToHeaderOrQuery(h, "X-Page", ToParamValue(2));
  EXPECT_EQ(h, (HeaderParams{{"X-Org-ID", "org-1"}, {"X-Page", "2"}}));
}

TEST(ParameterValueToStringTest, PathTexts) {
  struct Case {
    const char* name;
    ParamValue value;
    // Selects one entry of a model's map form. A missing entry and a failed map form both give an
    // empty string, not an error.
    std::string key;
    std::string want;
  };
  // The text comes back unescaped: "a/b c" keeps its slash and space, and turning it into a path
  // segment is left to PathEscape.
  const std::vector<Case> cases = {
      {"string", ToParamValue(std::string("a/b c")), "", "a/b c"},
      {"integer", ToParamValue(42), "", "42"},
      {"boolean", ToParamValue(true), "", "true"},
      {"double in full precision", ToParamValue(0.1), "", "0.1"},
      {"model entry under the key", ToParamValue(FakeModel{"abc", 1}), "id", "abc"},
      {"model without the key", ToParamValue(FakeModel{std::nullopt, 1}), "id", ""},
      {"failed map form", ToParamValue(BrokenModel{}), "id", ""},
      {"no value", ToParamValue(std::optional<std::string>()), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parameterValueToString(c.value, c.key), c.want);
  }
}

// Digits are the fewest that identify the float. In these rows 123456 and 0.0001 stay in plain
// notation, while 1e6 and 1e-05 switch to an exponent of at least two digits. Negative zero keeps
// its sign, and infinities carry one too.
TEST(FormatFloat32Test, ShortestSinglePrecisionText) {
  struct Case {
    float value;
    const char* want;
  };
  const std::vector<Case> cases = {
      {1234567.0f, "1.234567e+06"},
      {123456.0f, "123456"},
      {1e21f, "1e+21"},
      {1e6f, "1e+06"},
      {1.5f, "1.5"},
      {0.0001f, "0.0001"},
      {1e-05f, "1e-05"},
      {0.1f, "0.1"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {-2.5f, "-2.5"},
      {100.0f, "100"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.0e-45f, "1e-45"},
      {16777216.0f, "1.6777216e+07"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloat32(c.value), c.want);
  }
}

TEST(SelectHeaderTest, ContentTypeAndAccept) {
  using L = std::vector<std::string_view>;
  struct Case {
    const char* name;
    // The views point at string literals, which have static storage, so they stay valid after the
    // table is built.
    L list;
    std::string want_content_type;
    std::string want_accept;
  };
  // A JSON entry wins from any position and is returned in lower case by both functions. Without
  // one, the content type is the first entry and Accept is the whole list joined with commas; an
  // empty list gives empty strings.
  const std::vector<Case> cases = {
      {"empty", {}, "", ""},
      {"json in any letter case", {"text/plain", "APPLICATION/JSON"}, "application/json", "application/json"},
      {"no json", {"text/plain", "text/csv"}, "text/plain", "text/plain,text/csv"},
      {"single", {"application/xml"}, "application/xml", "application/xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selectHeaderContentType(c.list), c.want_content_type);
    EXPECT_EQ(selectHeaderAccept(c.list), c.want_accept);
  }
}

// The two escapes differ on purpose-built input: a space becomes %20 in a path but + in a query,
// and & + = stay literal in a path only. Non-ASCII text is escaped byte by byte, so the two bytes
// C3 A9 become %C3%A9.
TEST(EscapeTest, PathSegmentsAndQueries) {
  EXPECT_EQ(PathEscape("a/b?c d;e,f"), "a%2Fb%3Fc%20d%3Be%2Cf");
  EXPECT_EQ(PathEscape("AZaz09-_.~$&+:=@"), "AZaz09-_.~$&+:=@");
  // A hex escape in a C++ literal swallows each hex digit after it, so a letter from a to f or a
  // digit placed right behind \xA9 would change the byte.
  EXPECT_EQ(PathEscape("\xC3\xA9#%"), "%C3%A9%23%25");
  EXPECT_EQ(QueryEscape("a b+c&d=e/~"), "a+b%2Bc%26d%3De%2F~");
  EXPECT_EQ(QueryEscape("\xC3\xA9[]"), "%C3%A9%5B%5D");
}

// Names sort by byte value, which puts "B" before "a b" and "b", while the values of one name keep
// their order: b=2 comes before b=1. An empty value still prints its equals sign.
TEST(EncodeQueryTest, SortsNamesAndKeepsValueOrder) {
  EXPECT_EQ(EncodeQuery({{"status", {"active"}}, {"role", {"worker"}}}), "role=worker&status=active");
  EXPECT_EQ(EncodeQuery({{"b", {"2", "1"}}, {"a b", {"x y"}}, {"B", {"+"}}}), "B=%2B&a+b=x+y&b=2&b=1");
  EXPECT_EQ(EncodeQuery({}), "");
  EXPECT_EQ(EncodeQuery({{"k", {""}}}), "k=");
}

}  // namespace
}  // namespace zoderavi::internal
