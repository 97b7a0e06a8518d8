/*
 * Pins the text-level behaviour of Url: parsing into parts, writing back, the request target,
 * password masking and reference resolution. Table-driven tests push each text through Url::Parse,
 * which returns a value and an error, and check the error before they use the value. The first two
 * tests cover accepted input, both what reads back unchanged and what gets normalised; the third
 * fixes the refusal messages character for character. The last two build on a parsed Url and
 * compare whole strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
TEST(UrlTest, ParsesIntoPartsAndReadsBack) {
  struct Case {
    const char* text;
    Url want;
    std::string request_uri;
  };
  // Path and query are expected in their escaped form: "a%2Fb" must stay one segment, because
  // decoding it would turn the escaped slash into a separator. Text without "//" has no host, so
  // the part after "mailto:" lands in the path.
  const std::vector<Case> cases = {
      {"https://example.com:8443/api/v1/servers/a%2Fb?role=worker&status=active#top",
       {"https", "", "example.com:8443", "/api/v1/servers/a%2Fb", "role=worker&status=active", "top"},
       "/api/v1/servers/a%2Fb?role=worker&status=active"},
      {"http://user:pass@[::1]:80/x", {"http", "user:pass", "[::1]:80", "/x", "", ""}, "/x"},
      {"http://localhost:8080", {"http", "", "localhost:8080", "", "", ""}, "/"},
      {"/servers?page=1", {"", "", "", "/servers", "page=1", ""}, "/servers?page=1"},
      {"servers/x", {"", "", "", "servers/x", "", ""}, "servers/x"},
      {"//host/p", {"", "", "host", "/p", "", ""}, "/p"},
      {"", {}, "/"},
      {"mailto:someone@example.com", {"mailto", "", "", "someone@example.com", "", ""}, "someone@example.com"},
      {"http://h/a%20b/%E2%82%AC", {"http", "", "h", "/a%20b/%E2%82%AC", "", ""}, "/a%20b/%E2%82%AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [url, err] = Url::Parse(c.text);
    // A fatal assertion leaves the whole test, so the cases after a failing one do not run; the
    // trace names the text that failed.
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(url.scheme, c.want.scheme);
    EXPECT_EQ(url.user_info, c.want.user_info);
    EXPECT_EQ(url.host, c.want.host);
    EXPECT_EQ(url.path, c.want.path);
    EXPECT_EQ(url.raw_query, c.want.raw_query);
    EXPECT_EQ(url.fragment, c.want.fragment);
    EXPECT_EQ(url.String(), c.text);
    EXPECT_EQ(url.RequestURI(), c.request_uri);
  }
}

TEST(UrlTest, NormalisesWhatCannotGoRawOnTheWire) {
  struct Case {
    const char* text;
    std::string want;
  };
  // In "//@//evil.example/x" the authority is just "@", so user info and host are empty and the
  // path is "//evil.example/x". Written bare, that path would read back as a host, hence the "/."
  // in front. With a scheme, an empty authority "//" is written before the path "//x" instead,
  // which gives four slashes.
  const std::vector<Case> cases = {
      {"HTTP://h/x", "http://h/x"},                    // the scheme is lower-cased
      {"http://h/a b", "http://h/a%20b"},              // a raw space is escaped
      {"http://h/a%2Fb c", "http://h/a%2Fb%20c"},      // existing escapes are kept
      {"http://h/caf\xC3\xA9", "http://h/caf%C3%A9"},  // so are non-ASCII bytes
      // A path of "//" without an authority would read back as a host.
      {"//@//evil.example/x", "/.//evil.example/x"},
      {"http://@//x", "http:////x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [url, err] = Url::Parse(c.text);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(url.String(), c.want);
    // Parsing the output again must give the same host and the same text, so normalising is stable
    // after one pass and never moves path text into the host.
    auto [again, again_err] = Url::Parse(url.String());
    ASSERT_THAT(again_err, IsOk());
    EXPECT_EQ(again.host, url.host);
    EXPECT_EQ(again.String(), c.want);
  }
}

TEST(UrlTest, RefusesMalformedInputWithExactTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The NUL case passes a length of 10, nine visible characters plus the NUL, since a plain
  // literal would end at that byte. In the raw strings \n, \x00 and \x7f are literal backslash
  // sequences: the message quotes the input with its control bytes escaped.
  const std::vector<Case> cases = {
      {"bad escape in path", "http://h/a%zz", R"(parse "http://h/a%zz": invalid URL escape "%zz")"},
      {"cut escape at end", "http://h/a%4", R"(parse "http://h/a%4": invalid URL escape "%4")"},
      {"bad escape in a relative reference", "/x%g1", R"(parse "/x%g1": invalid URL escape "%g1")"},
      {"newline", "http://h/a\nb", R"(parse "http://h/a\nb": net/url: invalid control character in URL)"},
      {"nul byte", std::string("http://h/\0", 10),
       R"(parse "http://h/\x00": net/url: invalid control character in URL)"},
      {"delete byte", "http://h/\x7f", R"(parse "http://h/\x7f": net/url: invalid control character in URL)"},
      {"missing scheme name", "://h/x", R"(parse "://h/x": missing protocol scheme)"},
      {"colon in first segment", "1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"bad port", "http://h:80a/x", R"(parse "http://h:80a/x": invalid port ":80a" after host)"},
      {"space in host", "http://a b/x", R"(parse "http://a b/x": invalid character " " in host name)"},
      {"unclosed IPv6", "http://[::1/x", R"(parse "http://[::1/x": missing ']' in host)"},
      {"bad userinfo", "http://a b@h/", R"(parse "http://a b@h/": net/url: invalid userinfo)"},
      {"bad escape in fragment", "http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [url, err] = Url::Parse(c.text);
    ASSERT_TRUE(err);
    EXPECT_THAT(err, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(err.message(), c.want);
  }
}

TEST(UrlTest, RedactedHidesOnlyThePassword) {
  auto [with_password, e1] = Url::Parse("https://admin:s3cret@h/x?q=1");
  ASSERT_FALSE(e1);
  // The mask has a fixed width: a six-character password becomes five x's, so its length does not
  // show.
  EXPECT_EQ(with_password.Redacted(), "https://admin:xxxxx@h/x?q=1");
  // Redacted() returns a masked copy of the text; the Url keeps the real password and String()
  // still writes it.
  EXPECT_EQ(with_password.String(), "https://admin:s3cret@h/x?q=1");
  auto [user_only, e2] = Url::Parse("https://admin@h/x");
  ASSERT_FALSE(e2);
  EXPECT_EQ(user_only.Redacted(), "https://admin@h/x");
}

TEST(UrlTest, ResolvesReferencesAgainstABase) {
  auto [base, err] = Url::Parse("http://h:8080/api/v1/servers?page=2");
  ASSERT_FALSE(err);
  struct Case {
    const char* ref;
    std::string want;
  };
  // A relative path replaces what follows the base's last slash: "../x" first drops "servers",
  // then "v1", giving /api/x. A lone query keeps the base path, an empty reference keeps path and
  // query, and "//elsewhere/z" keeps only the scheme. Dot segments are removed from absolute
  // references too, so /a/../b becomes /b.
  const std::vector<Case> cases = {
      {"/other", "http://h:8080/other"},
      {"x", "http://h:8080/api/v1/x"},
      {"../x?y=1", "http://h:8080/api/x?y=1"},
      {"./", "http://h:8080/api/v1/"},
      {"?page=3", "http://h:8080/api/v1/servers?page=3"},
      {"", "http://h:8080/api/v1/servers?page=2"},
      {"//elsewhere/z", "http://elsewhere/z"},
      {"https://e.com/a/../b", "https://e.com/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto [ref, ref_err] = Url::Parse(c.ref);
    ASSERT_FALSE(ref_err);
    EXPECT_EQ(base.ResolveReference(ref).String(), c.want);
  }
}

}  // namespace
}  // namespace zoderavi
