/*
 * Checks how decode turns a response body into a typed target and how formatErrorMessage builds
 * the text of a failed call. An empty body ends decode at once, and a string target takes the body
 * whatever its type. Other targets go by content type, XML tried before JSON, and a type in
 * neither family is an error. A value that does not fit is reported, but what could be read stays
 * in the target, so callers may see an error and data together.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sample_models.h"
#include "zoderavi/runtime/decode.h"

namespace zoderavi::internal {
namespace {

using testsupport::SampleChild;
using testsupport::SampleModel;
using testsupport::SampleProblem;

// The family counts as well as the suffix: image/json matches neither check. The last row matches
// both, so the order in which decode asks them decides how such a body is read.
TEST(ContentTypeChecks, MatchJsonAndXmlFamilies) {
  struct Case {
    const char* type;
    bool json;
    bool xml;
  };
  const std::vector<Case> cases = {
      {"application/json", true, false},
      {"Application/JSON; charset=utf-8", true, false},
      {"application/problem+json", true, false},
      {"text/json", true, false},
      {"application/xml", false, true},
      {"text/xml; charset=utf-8", false, true},
      {"application/atom+xml", false, true},
      {"text/plain", false, false},
      {"", false, false},
      {"image/json", false, false},
      {"application/xml+json", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MatchesJsonCheck(c.type), c.json);
    EXPECT_EQ(MatchesXmlCheck(c.type), c.xml);
  }
}

// An Error is true when it holds a failure, so EXPECT_FALSE on decode means success. The empty
// content type would be refused for a model with a body, which shows that emptiness is tested
// first.
TEST(Decode, EmptyBodyLeavesTargetUnchanged) {
  for (const char* type : {"application/json", "text/plain", ""}) {
    SCOPED_TRACE(type);
    std::optional<SampleModel> model;
    EXPECT_FALSE(decode(model, "", type));
    EXPECT_FALSE(model.has_value());
    std::string text = "kept";
    EXPECT_FALSE(decode(text, "", type));
    EXPECT_EQ(text, "kept");
  }
}

TEST(Decode, ContentTypeSelectsTheReader) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    std::string error;
    // Empty both when no model was made and when the model has no id, since the check below folds
    // the two together. The JSON null row expects no error and no model.
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"no content type", R"({"id":"x"})", "", "undefined response type", std::nullopt},
      {"plain text", R"({"id":"x"})", "text/plain", "undefined response type", std::nullopt},
      {"json", R"({"id":"x"})", "application/json", "", "x"},
      {"problem json", R"({"id":"x"})", "application/problem+json", "", "x"},
      {"text json", R"({"id":"x"})", "text/json", "", "x"},
      {"upper case with charset", R"({"id":"x"})", "Application/JSON; charset=utf-8", "", "x"},
      {"xml before json", "<SampleModel><id>x</id></SampleModel>", "application/xml+json", "", "x"},
      {"malformed json", R"({"id":)", "application/json", "unexpected end of JSON input", std::nullopt},
      {"json null", "null", "application/json", "", std::nullopt},
      {"json array for a model", "[]", "application/json",
       "json: cannot unmarshal array into Go value of type SampleModel", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SampleModel> model;
    EXPECT_EQ(decode(model, c.body, c.type).message(), c.error);
    EXPECT_EQ(model.has_value() ? model->id : std::nullopt, c.id);
  }
}

// The second call replaces the text of the first rather than adding to it, and text that is not
// JSON passes under a JSON type because it is not parsed.
TEST(Decode, StringTargetTakesTheWholeBody) {
  std::string text;
  EXPECT_FALSE(decode(text, R"({"id":"x"})", ""));
  EXPECT_EQ(text, R"({"id":"x"})");
  EXPECT_FALSE(decode(text, "not json", "application/json"));
  EXPECT_EQ(text, "not json");
}

TEST(Decode, ListTargetNeedsAnArray) {
  std::vector<SampleChild> list;
  Error err = decode(list, R"({"name":"a"})", "application/json");
  EXPECT_EQ(err.message(), "json: cannot unmarshal object into Go value of type []SampleChild");
  EXPECT_TRUE(list.empty());

  // A null element keeps its place as a default SampleChild, so positions in the list still match
  // those in the array.
  ASSERT_FALSE(decode(list, R"([{"name":"a"},null,{"count":2}])", "application/json"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name(), "a");
  EXPECT_EQ(list[1], SampleChild{});
  EXPECT_EQ(list[2].count(), 2);

  // A bad element is reported; the others are still read.
  std::vector<SampleChild> partial;
  err = decode(partial, R"([{"name":1},{"name":"b"}])", "application/json");
  EXPECT_EQ(err.message(), "json: cannot unmarshal number into Go struct field SampleChild.name of type string");
  // The bad element keeps its slot as well, so the good one is still found at index 1.
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[1].name(), "b");

  // XML has no array form at the root: a single root element gives a list of one.
  std::vector<SampleChild> from_xml;
  ASSERT_FALSE(decode(from_xml, "<SampleChild><name>x</name></SampleChild>", "application/xml"));
  ASSERT_EQ(from_xml.size(), 1u);
  EXPECT_EQ(from_xml[0].name(), "x");
}

// Room for a list is guessed from its first element; a short one before a
// long one must not leave the list holding room for millions.
TEST(Decode, AListKeepsAboutTheRoomItHolds) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t size;
  };
  // 8u << 20 is 8,388,608 characters, against the two characters of an empty object as first
  // element. An estimate from that first element alone would run into millions of entries.
  const std::string long_name(8u << 20, 'n');
  const std::vector<Case> cases = {
      {"short first, long second", R"([{},{"name":")" + long_name + R"("}])", 2},
      {"short first, long third", R"([{},{},{"name":")" + long_name + R"("}])", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SampleChild> list;
    ASSERT_FALSE(decode(list, c.body, "application/json"));
    ASSERT_EQ(list.size(), c.size);
    // Allows for the usual doubling when a vector grows, plus a small fixed allowance: at most 20
    // slots for two elements and 22 for three.
    EXPECT_LE(list.capacity(), 2 * list.size() + 16);
  }
}

// A field of the wrong type does not discard the model: total is reported, while id keeps the
// value that was read.
TEST(Decode, UndecodableValueKeepsWhatWasRead) {
  std::optional<SampleModel> model;
  Error err = decode(model, R"({"id":"a","total":"many"})", "application/json");
  EXPECT_EQ(err.message(), "json: cannot unmarshal string into Go struct field SampleModel.total of type int32");
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->id, "a");
}

// Models without title and detail, and a null pointer to one that has them, add nothing to the
// status. SampleProblem adds its title and then the detail in brackets, giving t (d).
TEST(FormatErrorMessage, UsesTitleAndDetailWhenTheModelHasThem) {
  const std::string unauthorized = "401 Unauthorized";
  const std::string plain_model = "some text";
  EXPECT_EQ(formatErrorMessage(unauthorized, &plain_model), "401 Unauthorized");
  const SampleChild no_fields;
  EXPECT_EQ(formatErrorMessage(unauthorized, &no_fields), "401 Unauthorized");

  SampleProblem problem;
  problem.title = "t";
  problem.detail = "d";
  const std::string bad_request = "400 Bad Request";
  EXPECT_EQ(formatErrorMessage(bad_request, &problem), "400 Bad Request t (d)");
  const std::string_view empty_title_and_detail;
  EXPECT_EQ(formatErrorMessage(bad_request, empty_title_and_detail), "400 Bad Request");
  // Only the ends of the joined text are trimmed. The status loses its leading space and the x its
  // trailing two, but the joining space and the two before x remain, which makes three in the
  // middle.
  const std::string_view padded = "  x  ";
  EXPECT_EQ(formatErrorMessage(" 500 Internal Server Error", padded), "500 Internal Server Error   x");
  const SampleProblem* none = nullptr;
  EXPECT_EQ(formatErrorMessage(bad_request, none), "400 Bad Request");
}

}  // namespace
}  // namespace zoderavi::internal
