// Body encoding by kind and content type, content detection, multipart
// writing, file parts and path clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/status_matchers.h"
#include "tests/support/temp_dir.h"
#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {
namespace {

using ::testing::MatchesRegex;
using testsupport::IsOk;
using testsupport::TempDir;

// A minimal model: the empty Error beside the map means that the conversion succeeded. The name
// holds <, & and > so that escaping shows in the encoded text, and nlohmann's default object type
// keeps its keys sorted, which is why the expected JSON has count before name.
struct Sample {
  static constexpr const char* kName = "Sample";
  std::pair<nlohmann::json, Error> ToMap() const { return {nlohmann::json{{"name", "<a&b>"}, {"count", 2}}, {}}; }
};

// Each row is checked for both body and error, so a refused input must also leave the body empty,
// and a successful one must give an Error whose message is empty.
TEST(SetBodyTest, EncodesByKindAndContentType) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.Write("payload.bin", "file bytes");
  struct Case {
    const char* name;
    // A factory, called once when its row runs. The rows that capture by reference read file and
    // dir, so both must stay alive until the loop below has ended.
    std::function<RequestBody()> body;
    std::string content_type;
    std::string want_body;
    std::string want_error;
  };
  // The explicit length 3 in the first row is needed on both sides: built from a plain C string,
  // the value would stop at the leading NUL and be empty, and the row would no longer show that
  // binary data passes through whole.
  const std::vector<Case> cases = {
      {"raw bytes as they are", [] { return RequestBody::Bytes(std::string("\x00\x01z", 3)); }, "application/json",
       std::string("\x00\x01z", 3), ""},
      {"string as it is", [] { return RequestBody::String("{not json"); }, "application/json", "{not json", ""},
      {"empty string is refused", [] { return RequestBody::String(""); }, "application/json", "",
       "invalid body type application/json\n"},
      {"stream read to its end",
       [] { return RequestBody::Stream(std::make_shared<std::istringstream>("streamed\ndata")); }, "text/plain",
       "streamed\ndata", ""},
      {"file read to its end", [&] { return RequestBody::File(file); }, "application/octet-stream", "file bytes", ""},
      {"missing file", [&] { return RequestBody::File(dir.path() + "/missing"); }, "application/json", "",
       "open " + dir.path() + "/missing: No such file or directory"},
      {"model as JSON with escapes and a newline", [] { return RequestBody::Model(Sample{}); }, "application/json",
       "{\"count\":2,\"name\":\"\\u003ca\\u0026b\\u003e\"}\n", ""},
      {"model under a +json type", [] { return RequestBody::Model(Sample{}); },
       "application/vnd.zoderavi+json; charset=utf-8", "{\"count\":2,\"name\":\"\\u003ca\\u0026b\\u003e\"}\n", ""},
      {"model whose map form failed",
       [] { return RequestBody::ModelMap("Sample", nlohmann::json::object(), Error::Plain("no map form")); },
       "application/json", "", "no map form"},
      {"model under a type that is neither JSON nor XML", [] { return RequestBody::Model(Sample{}); }, "text/plain", "",
       "invalid body type text/plain\n"},
      {"free-form object with sorted members",
       [] {
         // The members are given as z, a and expected as a, z: the order comes from the sorted
         // keys, not from insertion.
         return RequestBody::Map(nlohmann::json{{"z", 1}, {"a", nlohmann::json::object()}});
       },
       "application/json", "{\"a\":{},\"z\":1}\n", ""},
      {"list",
       [] {
         // array() forces a list. A bare braced list becomes an object when all its elements are
         // pairs that start with a string.
         return RequestBody::List(nlohmann::json::array({1, "x"}));
       },
       "application/json", "[1,\"x\"]\n", ""},
      {"absent reference is null", [] { return RequestBody::Null(); }, "application/json", "null\n", ""},
      {"absent reference under XML writes nothing", [] { return RequestBody::Null(); }, "application/xml", "",
       "invalid body type application/xml\n"},
      {"free-form object under XML", [] { return RequestBody::Map(nlohmann::json::object()); }, "text/xml", "",
       "xml: unsupported type: map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [body, err] = setBody(c.body(), c.content_type);
    EXPECT_EQ(body, c.want_body);
    EXPECT_EQ(err.message(), c.want_error);
  }
}

// The expected text comes from EncodeXml on the same map, so this pins the route and the root name
// rather than the layout of the children. The pattern must match the whole body, so nothing may
// stand before or after the root element.
TEST(SetBodyTest, ModelUnderXmlUsesItsNameAsRoot) {
  auto [body, err] = setBody(RequestBody::Model(Sample{}), "application/xml");
  ASSERT_THAT(err, IsOk());
  EXPECT_EQ(body, EncodeXml("Sample", Sample{}.ToMap().first));
  EXPECT_THAT(body, MatchesRegex("<Sample>.*</Sample>"));
}

TEST(SetBodyTest, StreamReadErrorIsReported) {
  // A stream buffer whose reads fail.
  struct FailingBuf : std::streambuf {
    int_type underflow() override { throw std::ios_base::failure("device gone"); }
  };
  // The istream holds only a bare pointer to its buffer, so the buffer has to outlive every owner
  // of the stream; static storage ensures that.
  static FailingBuf buf;
  auto stream = std::make_shared<std::istream>(&buf);
  // An istream read swallows what its buffer throws and sets badbit; only with badbit in the mask
  // is the exception thrown on to the caller.
  stream->exceptions(std::ios::badbit);
  auto [body, err] = setBody(RequestBody::Stream(stream), "application/json");
  EXPECT_EQ(body, "");
  EXPECT_TRUE(err);
  // Only the prefix is compared, because the text of an ios_base::failure differs between standard
  // libraries.
  EXPECT_THAT(err.message(), ::testing::StartsWith("read body: "));
}

// Only raw bytes are judged by content. The string row holds markup and still expects plain text,
// and the stream row expects JSON although it carries just an x.
TEST(DetectContentTypeTest, ByKind) {
  struct Case {
    const char* name;
    RequestBody body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"model", RequestBody::Model(Sample{}), "application/json; charset=utf-8"},
      {"map", RequestBody::Map(nlohmann::json::object()), "application/json; charset=utf-8"},
      {"list", RequestBody::List(nlohmann::json::array()), "application/json; charset=utf-8"},
      {"absent reference", RequestBody::Null(), "application/json; charset=utf-8"},
      {"stream", RequestBody::Stream(std::make_shared<std::istringstream>("x")), "application/json; charset=utf-8"},
      {"string", RequestBody::String("<html>"), "text/plain; charset=utf-8"},
      {"sniffed png bytes", RequestBody::Bytes("\x89PNG\x0D\x0A\x1A\x0A"), "image/png"},
      {"sniffed text bytes", RequestBody::Bytes("hello"), "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detectContentType(c.body), c.want);
  }
}

// The line break before a delimiter belongs to the delimiter, not to the part: the file content
// ends at B, and its inner line break is kept. The first delimiter has none before it, and a plain
// field gets no Content-Type line.
TEST(MultipartWriterTest, WritesPartsBetweenBoundaries) {
  MultipartWriter w;
  const std::string b = w.Boundary();
  EXPECT_THAT(b, MatchesRegex("[0-9a-f]{60}"));
  w.WriteField("note", "hello");
  w.WriteFile("upload", "a.txt", "A\r\nB");
  const std::string body = w.Close();
  EXPECT_EQ(body, "--" + b + "\r\n" +
                      "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                      "hello\r\n--" +
                      b + "\r\n" +
                      "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n"
                      "A\r\nB\r\n--" +
                      b + "--\r\n");
  EXPECT_EQ(w.Close(), body);  // closing twice adds nothing
}

// With no parts written, the form is the closing delimiter alone, without a leading line break.
TEST(MultipartWriterTest, BoundariesDifferAndEmptyFormsClose) {
  MultipartWriter a;
  MultipartWriter b;
  EXPECT_NE(a.Boundary(), b.Boundary());
  EXPECT_EQ(a.Close(), "--" + a.Boundary() + "--\r\n");
}

TEST(MultipartWriterTest, NamesCannotBreakOutOfTheirHeader) {
  MultipartWriter w;
  w.WriteFile("f\"x", "evil\r\nX-Injected: 1\\.txt", "c");
  const std::string body = w.Close();
  EXPECT_THAT(body,
              ::testing::HasSubstr(
                  "Content-Disposition: form-data; name=\"f\\\"x\"; filename=\"evil%0D%0AX-Injected: 1\\\\.txt\"\r\n"));
  // X-Injected itself does remain inside the quoted name; what must not occur is the same text at
  // the start of a line.
  EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("\r\nX-Injected")));
}

TEST(AddFileTest, AddsTheFileUnderItsLastPathElement) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.Write("key.pub", "ssh-ed25519 AAAA");
  MultipartWriter w;
  // No sub directory is created here, so the system could not resolve sub/.. in the raw path. The
  // call succeeds only if the path is cleaned as text before the file is opened.
  ASSERT_FALSE(addFile(w, "key", dir.path() + "//./sub/../key.pub"));
  EXPECT_EQ(w.Close(), "--" + w.Boundary() + "\r\n" +
                           "Content-Disposition: form-data; name=\"key\"; filename=\"key.pub\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n"
                           "ssh-ed25519 AAAA\r\n--" +
                           w.Boundary() + "--\r\n");
}

TEST(AddFileTest, ReportsFilesThatCannotBeRead) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  MultipartWriter w;
  Error missing = addFile(w, "f", dir.path() + "/none");
  EXPECT_EQ(missing.message(), "open " + dir.path() + "/none: No such file or directory");
  // A directory can be opened but not read, so the message starts with read where the missing file
  // gave open.
  Error directory = addFile(w, "f", dir.path());
  EXPECT_EQ(directory.message(), "read " + dir.path() + ": Is a directory");
  EXPECT_EQ(w.Close(), "--" + w.Boundary() + "--\r\n");  // nothing was added
}

// Works on the text alone; none of these paths needs to exist. A .. removes the element before it,
// is dropped at the root, and is kept once nothing is left to remove: a/b/../../.. shrinks to a/b,
// a, nothing, then gives .. as the result.
TEST(CleanPathTest, LexicalCleanUp) {
  struct Case {
    const char* in;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"", "."},
      {".", "."},
      {"a/./b//../c", "a/c"},
      {"/../a", "/a"},
      {"../../a", "../../a"},
      {"a/../..", ".."},
      {"/a/b/", "/a/b"},
      {"//", "/"},
      {"a/b/../../..", ".."},
      {"./a/", "a"},
      {"/..", "/"},
      {"abc/def/../ghi/./j", "abc/ghi/j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace zoderavi::internal
