/*
 * Covers the XML side of the runtime in both directions. EncodeXml turns a JSON map into a
 * document, ParseXmlAsNodes turns a document into an ordered JSON tree, XmlAsJsonText writes such
 * a tree as JSON text, and decode fills a typed model from XML. The round-trip test joins the two
 * ends through ToMap. The others fix the details between them: member order, repeated elements,
 * repair of invalid bytes, and the errors for bad syntax or values.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/sample_models.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {
namespace {

using testsupport::IsOk;
using testsupport::SampleChild;
using testsupport::SampleModel;
using testsupport::SampleStatus;

TEST(EncodeXml, WritesOneElementPerKeyAndRepeatsLists) {
  // nlohmann::json keeps object keys sorted, so the elements come out as child, count, name, tags
  // and not in the order written here.
  const nlohmann::json map = {{"name", "a<b&c>"}, {"count", 3}, {"tags", {"x", "y"}}, {"child", {{"k", true}}}};
  EXPECT_EQ(EncodeXml("SampleModel", map),
            "<SampleModel><child><k>true</k></child><count>3</count><name>a&lt;b&amp;c&gt;</name>"
            "<tags>x</tags><tags>y</tags></SampleModel>");
  EXPECT_EQ(EncodeXml("Empty", nlohmann::json::object()), "<Empty/>");
  // Both the invalid byte \xff and the control character \x01, which XML 1.0 does not allow, are
  // replaced by U+FFFD (EF BF BD), one replacement for each.
  EXPECT_EQ(EncodeXml("T", {{"bad", "a\xff\x01z"}}), "<T><bad>a\xef\xbf\xbd\xef\xbf\xbdz</bad></T>");
}

TEST(Xml, ModelRoundTrip) {
  SampleModel m;
  m.id = "srv <1>";
  m.total = -12;
  m.enabled = true;
  m.created_at = Timestamp::Parse("2024-03-04T05:06:07.25+02:00").first;
  // A list of one is written as a single element, which looks the same as a plain value; decoding
  // has to rely on the field's type to get a list back.
  m.tags = std::vector<std::string>{"only"};
  SampleChild a;
  // This child leaves its count unset while the other sets 2, so the final comparison also shows
  // that an absent field stays absent.
  a.SetName("a");
  SampleChild b;
  b.SetName("b");
  b.SetCount(2);
  m.child = a;
  m.children = std::vector<SampleChild>{a, b};
  m.status = SampleStatus("running");
  auto [map, map_err] = m.ToMap();
  ASSERT_FALSE(map_err);
  const std::string xml = EncodeXml(SampleModel::kName, map);

  std::optional<SampleModel> back;
  Error err = decode(back, xml, "application/xml");
  ASSERT_THAT(err, IsOk());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
}

TEST(ParseXmlAsNodes, BuildsObjectsArraysAndStrings) {
  // The second x joins the first in an array at the first one's position, although y stands
  // between them. The attribute is dropped, an empty element becomes an empty string, and CDATA
  // text is taken literally.
  auto [node, err] = ParseXmlAsNodes("<r a=\"1\"><x>1</x><y><z>t</z></y><x>2</x><e/><c><![CDATA[<raw>]]></c></r>");
  ASSERT_THAT(err, IsOk());
  EXPECT_EQ(node.dump(), R"({"x":["1","2"],"y":{"z":"t"},"e":"","c":"<raw>"})");
}

TEST(ParseXmlAsNodes, ManyDifferentlyNamedChildrenKeepTheirOrder) {
  // Every name is new: each child is placed without a search over the
  // names before it (which made such an answer take minutes).
  constexpr int kNames = 20000;
  std::string xml = "<r>";
  for (int i = 0; i < kNames; ++i)
    xml += "<n" + std::to_string(i) + ">" + std::to_string(i) + "</n" + std::to_string(i) + ">";
  // A repeated name late in the document must find its earlier member: n7 becomes an array, and
  // the member count stays at 20000.
  xml += "<n7>again</n7></r>";
  auto [node, err] = ParseXmlAsNodes(xml);
  ASSERT_THAT(err, IsOk());
  ASSERT_EQ(node.size(), static_cast<std::size_t>(kNames));
  int i = 0;
  for (const auto& [name, value] : node.items()) {
    ASSERT_EQ(name, "n" + std::to_string(i));
    if (i == 7) {
      EXPECT_EQ(value, JsonNode::array({"7", "again"}));
    } else {
      ASSERT_EQ(value, std::to_string(i));
    }
    ++i;
  }
}

TEST(ParseXmlAsNodes, RepairsBytesThatAreNotUtf8AsTheJsonReaderDoes) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;  // the node tree as JSON
  };
  // The literals break after \xff and \xbd because a following "b" would be read as one more hex
  // digit. The truncated sequence yields two replacement characters, one for each stray byte.
  const std::vector<Case> cases = {
      {"in a leaf",
       "<r><s>a\xff"
       "b</s></r>",
       "{\"s\":\"a\xef\xbf\xbd"
       "b\"}"},
      {"truncated sequence", "<r><s>\xe2\x82</s></r>", "{\"s\":\"\xef\xbf\xbd\xef\xbf\xbd\"}"},
      {"in CDATA", "<r><s><![CDATA[\xc0x]]></s></r>", "{\"s\":\"\xef\xbf\xbdx\"}"},
      {"in an element name", "<r><n\xff>x</n\xff></r>", "{\"n\xef\xbf\xbd\":\"x\"}"},
      {"valid text untouched", "<r><s>\xc3\xa9\xf0\x9f\x98\x80</s></r>", "{\"s\":\"\xc3\xa9\xf0\x9f\x98\x80\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [node, err] = ParseXmlAsNodes(c.xml);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(node.dump(), c.want);  // dump() throws on invalid UTF-8
  }
}

TEST(XmlAsJsonText, WritesWhatTheLibrarysDumpWrites) {
  // Each of the 50 rounds wraps the node as {"a":[node,{}]}, so the leaf ends up inside 100 nested
  // containers.
  const auto deep = [] {
    JsonNode node = "leaf";
    for (int i = 0; i < 50; ++i) node = JsonNode{{"a", JsonNode::array({node, JsonNode::object()})}};
    return node;
  };
  const std::vector<std::pair<const char*, JsonNode>> cases = {
      {"a leaf", "text"},
      {"empty containers", JsonNode{{"o", JsonNode::object()}, {"a", JsonNode::array()}}},
      {"members in document order", JsonNode{{"z", "1"}, {"a", JsonNode::array({"2", "3"})}, {"m", {{"k", "v"}}}}},
      {"escapes", JsonNode{{"q\"\\\n", "\t\x01\x1f\"/"}}},
      {"bytes that are not UTF-8", JsonNode{{"n\xff", "a\xe2\x82"}}},
      {"nested", deep()},
  };
  for (const auto& [name, node] : cases) {
    SCOPED_TRACE(name);
    // The arguments ask for compact output with non-ASCII characters left unescaped. The replace
    // handler is needed because the default one throws on the case with invalid UTF-8.
    EXPECT_EQ(XmlAsJsonText(node), node.dump(-1, ' ', false, JsonNode::error_handler_t::replace));
  }
}

TEST(ParseXmlAsNodes, RefusesMalformedDocuments) {
  EXPECT_EQ(ParseXmlAsNodes("   ").second.message(), "EOF");
  auto [node, err] = ParseXmlAsNodes("<a><b></a>");
  ASSERT_TRUE(err);
  // rfind with position 0 can match only at the start, so this is a prefix check; the offset that
  // follows is left open.
  EXPECT_EQ(err.message().rfind("XML syntax error at offset ", 0), 0u) << err.message();
}

TEST(DecodeField, FromXmlConvertsText) {
  struct Case {
    const char* name;
    std::string xml;
    std::string error;
  };
  // An empty error text means the decode must succeed, so blanks around a number are accepted.
  // 3000000000 is above the 32-bit maximum of 2147483647 and must be reported as out of range, not
  // wrapped.
  const std::vector<Case> cases = {
      {"integer text", "<SampleModel><total> 42 </total></SampleModel>", ""},
      {"integer not decimal", "<SampleModel><total>4x</total></SampleModel>",
       "strconv.ParseInt: parsing \"4x\": invalid syntax"},
      {"integer out of range", "<SampleModel><total>3000000000</total></SampleModel>",
       "strconv.ParseInt: parsing \"3000000000\": value out of range"},
      {"bool text", "<SampleModel><enabled>yes</enabled></SampleModel>",
       "strconv.ParseBool: parsing \"yes\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SampleModel> m;
    EXPECT_EQ(decode(m, c.xml, "text/xml").message(), c.error);
  }
  std::optional<SampleModel> m;
  // Must succeed before m is dereferenced below. "1" counts as true, and an empty child element
  // gives a child that is present with nothing set, not an absent one.
  ASSERT_FALSE(decode(m, "<SampleModel><total>-7</total><enabled>1</enabled><child/></SampleModel>", "text/xml"));
  EXPECT_EQ(m->total, -7);
  EXPECT_EQ(m->enabled, true);
  EXPECT_EQ(m->child, SampleChild{});
}

}  // namespace
}  // namespace zoderavi::internal
