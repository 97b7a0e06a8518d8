/*
 * Checks the helpers that complete a partial set of credentials and print them for a developer.
 * FillMissing changes the Credentials it is given and reports in Generated what it made up;
 * DevBanner needs both, to show generated values but not ones that came from outside.
 */
#include "standin/dev_credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace standin {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(DevCredentialsTest, MakesUpOnlyWhatIsMissing) {
  struct Case {
    std::string name;
    // By position: bearer token, API key, organisation key, organisation secret, organisation id.
    Credentials given;
    bool want_bearer, want_org;
  } cases[] = {
      {"nothing set", {}, true, true},
      {"a token", {"t", "", "", "", ""}, false, true},
      {"an API key and an org", {"", "k", "", "", "o"}, false, false},
      {"an org key without its secret", {"", "", "ok", "", "o"}, true, false},
      {"an org key and secret", {"", "", "ok", "os", ""}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Credentials creds = c.given;
    const Generated g = FillMissing(creds);
    EXPECT_EQ(g.bearer, c.want_bearer);
    EXPECT_EQ(g.org_id, c.want_org);
    // The bearer may stay empty only if none was given and another credential made it unnecessary,
    // as with an API key or a full key and secret pair.
    EXPECT_EQ(creds.bearer.empty(), c.given.bearer.empty() && !c.want_bearer);
    if (!c.want_bearer) {
      EXPECT_EQ(creds.bearer, c.given.bearer);
    }
    if (!c.want_org) {
      EXPECT_EQ(creds.org_id, c.given.org_id);
    }
    EXPECT_FALSE(creds.org_id.empty());
  }
}

TEST(DevCredentialsTest, FreshRandomValues) {
  // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID.
  EXPECT_THAT(RandomUuid(), MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_THAT(RandomToken(), MatchesRegex("standin-[0-9a-f]{48}"));
  EXPECT_NE(RandomToken(), RandomToken());
  EXPECT_NE(RandomUuid(), RandomUuid());
}

TEST(DevCredentialsTest, ExportLinesQuoteForTheShell) {
  const Credentials creds{"t'k", "", "ok", "os", "org"};
  // Inside single quotes a quote is written '\'': close, escaped quote, reopen. The empty API key
  // gets no line.
  EXPECT_EQ(ExportLines("http://127.0.0.1:1/api/v1", creds),
            "export ZODERAVI_ADDR='http://127.0.0.1:1/api/v1'\n"
            "export ZODERAVI_TOKEN='t'\\''k'\n"
            "export ZODERAVI_ORG_KEY='ok'\n"
            "export ZODERAVI_ORG_SECRET='os'\n"
            "export ZODERAVI_ORG_ID='org'\n");
}

TEST(DevCredentialsTest, TheBannerShowsMadeUpValuesButNotTheEnvironmentsOwn) {
  Credentials creds{"", "users-own-key", "", "", ""};
  // FillMissing writes the new organisation id into creds, and the banner must show that same
  // value.
  const Generated g = FillMissing(creds);
  const std::string banner = DevBanner("http://127.0.0.1:8080/api/v1", creds, g);
  EXPECT_THAT(banner, HasSubstr("  export ZODERAVI_ADDR='http://127.0.0.1:8080/api/v1'\n"));
  EXPECT_THAT(banner, HasSubstr("  export ZODERAVI_ORG_ID='" + creds.org_id + "'\n"));
  EXPECT_THAT(banner, Not(HasSubstr("users-own-key")));
  EXPECT_THAT(banner, HasSubstr("ZODERAVI_API_KEY"));
}

}  // namespace
}  // namespace standin
