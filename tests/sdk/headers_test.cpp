/*
 * Checks the text rules under the HTTP layer: ASCII case folding, the ordered list of header
 * entries built on names that ignore letter case, and the reason phrases of status codes. The
 * header tests add entries in mixed spelling, then look names up, replace or delete them, and
 * compare the whole list, because order and spelling must survive as well as the values. No
 * network is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using Entries = std::vector<Headers::Entry>;

// Only the 26 ASCII letters change; every other byte (UTF-8 included) stays.
TEST(AsciiTest, LetterCaseOfAsciiLettersOnly) {
  // The signs @ [ ` { stand directly before and after the letter ranges A-Z and a-z, so a range
  // check that is off by one would change one of them.
  EXPECT_EQ(LowerAscii("X-Org-ID @[`{ AZaz09"), "x-org-id @[`{ azaz09");
  EXPECT_EQ(LowerAscii("\xC3\x84\xC4\xB0"), "\xC3\x84\xC4\xB0");  // "ÄI with a dot" is not ASCII
  EXPECT_TRUE(EqualFoldAscii("Content-TYPE", "content-type"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("content-type", "content-typ"));
  EXPECT_FALSE(EqualFoldAscii("@", "`"));  // one bit apart, as 'A' and 'a' are
  EXPECT_FALSE(EqualFoldAscii("\xC3\xA4", "\xC3\x84"));
}

TEST(HeadersTest, NamesCompareWithoutLetterCaseAndKeepTheirOwn) {
  Headers h;
  h.Add("X-Org-ID", "1");
  h.Add("x-org-id", "2");
  h.Add("Accept", "application/json");
  // With two values under one name, Get gives the first. It gives "" for a missing name, so only
  // Has can tell a missing header from an empty one.
  EXPECT_EQ(h.Get("X-ORG-ID"), "1");
  EXPECT_EQ(h.Values("x-Org-Id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(h.Has("accept"));
  EXPECT_FALSE(h.Has("Accept-Encoding"));
  EXPECT_EQ(h.Get("Missing"), "");
  EXPECT_TRUE(h.Values("Missing").empty());
  EXPECT_EQ(h.entries(), (Entries{{"X-Org-ID", "1"}, {"x-org-id", "2"}, {"Accept", "application/json"}}));
}

// The new entry takes the place of the first match and any later match is removed, so a request
// cannot carry two Authorization values after Set.
TEST(HeadersTest, SetReplacesEveryValueAndKeepsTheFirstPlace) {
  struct Case {
    const char* name;
    Entries before;
    Entries want;
  };
  const std::vector<Case> cases = {
      {"absent: appended", {{"A", "1"}}, {{"A", "1"}, {"Authorization", "Bearer t"}}},
      {"present once: replaced in place",
       {{"authorization", "old"}, {"B", "2"}},
       {{"Authorization", "Bearer t"}, {"B", "2"}}},
      {"present twice: one left, at the first place",
       {{"A", "1"}, {"AUTHORIZATION", "x"}, {"B", "2"}, {"authorization", "y"}},
       {{"A", "1"}, {"Authorization", "Bearer t"}, {"B", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers h;
    for (const auto& [n, v] : c.before) h.Add(n, v);
    h.Set("Authorization", "Bearer t");
    // The spelling of the name also comes from Set: "authorization" turns into "Authorization",
    // while the other entries keep their order.
    EXPECT_EQ(h.entries(), c.want);
  }
}

TEST(HeadersTest, DelRemovesEveryValueUnderTheName) {
  Headers h;
  h.Add("A", "1");
  h.Add("b", "2");
  h.Add("B", "3");
  // Entries spelled "b" and "B" both go, since deleting compares names without letter case too.
  h.Del("B");
  EXPECT_EQ(h.entries(), (Entries{{"A", "1"}}));
  h.Del("A");
  EXPECT_TRUE(h.empty());
}

TEST(StatusTextTest, StandardReasonPhrases) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(204), "No Content");
  EXPECT_EQ(StatusText(307), "Temporary Redirect");
  EXPECT_EQ(StatusText(401), "Unauthorized");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  EXPECT_EQ(StatusText(502), "Bad Gateway");
  // A code without a standard phrase gives an empty text, not an error.
  EXPECT_EQ(StatusText(299), "");
}

}  // namespace
}  // namespace zoderavi
