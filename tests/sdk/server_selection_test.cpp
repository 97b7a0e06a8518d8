// Default configuration and base-URL selection, globally and per operation.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/context.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using Vars = std::map<std::string, std::string>;

// A change to one of these values reaches callers who never set it, so the values are spelled out
// here as literals.
TEST(NewConfigurationTest, HasTheDocumentedDefaults) {
  auto cfg = NewConfiguration();
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(cfg->Host, "");
  EXPECT_EQ(cfg->Scheme, "");
  EXPECT_TRUE(cfg->DefaultHeader.empty());
  EXPECT_EQ(cfg->UserAgent, "OpenAPI-Generator/1.0.0/cpp");
  // Checks the constant as well as the field, so the two cannot drift apart. EXPECT_STREQ compares
  // the characters, not the pointers.
  EXPECT_STREQ(kDefaultUserAgent, "OpenAPI-Generator/1.0.0/cpp");
  EXPECT_FALSE(cfg->Debug);
  // Asserted, because the next lines index both entries.
  ASSERT_EQ(cfg->Servers.size(), 2u);
  EXPECT_EQ(cfg->Servers[0].URL, "http://localhost:8080/api/v1");
  EXPECT_EQ(cfg->Servers[1].URL, "https://localhost:8080/api/v1");
  for (const auto& server : cfg->Servers) {
    EXPECT_EQ(server.Description, "No description provided");
    EXPECT_TRUE(server.Variables.empty());
  }
  EXPECT_TRUE(cfg->OperationServers.empty());
  // Null is a valid state: a client built from such a configuration sends through the default HTTP
  // client.
  EXPECT_EQ(cfg->HTTPClient, nullptr);
}

TEST(ConfigurationTest, AddDefaultHeaderReplacesAnEarlierValue) {
  auto cfg = NewConfiguration();
  cfg->AddDefaultHeader("X-Trace", "one");
  cfg->AddDefaultHeader("X-Other", "x");
  cfg->AddDefaultHeader("X-Trace", "two");
  // Comparing the whole map shows both that the second X-Trace replaced the first and that X-Other
  // was left alone.
  EXPECT_EQ(cfg->DefaultHeader, (std::map<std::string, std::string>{{"X-Other", "x"}, {"X-Trace", "two"}}));
}

TEST(ConfigurationTest, ServerURLTemplatesTheGlobalList) {
  auto cfg = NewConfiguration();
  auto [url, err] = cfg->ServerURL(1);
  EXPECT_THAT(err, IsOk());
  EXPECT_EQ(url, "https://localhost:8080/api/v1");
  // The number after "range" is the last valid index, not the size: two servers give 1, and an
  // empty list gives -1.
  auto [none, range_err] = cfg->ServerURL(2);
  EXPECT_EQ(none, "");
  EXPECT_EQ(range_err.message(), "index 2 out of range 1");
}

// One template that covers the substitution rules. {region} occurs twice and has no list of
// allowed values, so "us" is accepted; {version} takes only v1 or v2; {unknown} has no definition
// and stays in the URL with its braces.
ServerConfigurations Regional() {
  return ServerConfigurations{
      {"https://{region}.example.com/{region}/api/{version}/{unknown}",
       "regional",
       {{"region", {"the region", "eu", {}}}, {"version", {"api version", "v1", {"v1", "v2"}}}}},
  };
}

TEST(ServerConfigurationsTest, URL) {
  struct Case {
    const char* name;
    ServerConfigurations servers;
    // Signed, so that a negative index can be passed and must be refused instead of wrapping to a
    // huge position.
    int index;
    Vars variables;
    // Empty in the error cases: a failure must not hand back a partly filled URL.
    std::string want_url;
    // Empty means that the call must succeed.
    std::string want_error;
  };
  const ServerConfigurations one{{"http://zoderavi.test:9000/api/v1", "", {}}};
  const std::vector<Case> cases = {
      {"single server unchanged", one, 0, {}, "http://zoderavi.test:9000/api/v1", ""},
      {"index past the end", one, 1, {}, "", "index 1 out of range 0"},
      {"negative index", one, -1, {}, "", "index -1 out of range 0"},
      {"empty list", {}, 0, {}, "", "index 0 out of range -1"},
      {"empty list, other index", {}, 3, {}, "", "index 3 out of range -1"},
      {"defaults fill every occurrence", Regional(), 0, {}, "https://eu.example.com/eu/api/v1/{unknown}", ""},
      {"caller value replaces the default",
       Regional(),
       0,
       {{"region", "us"}},
       "https://us.example.com/us/api/v1/{unknown}",
       ""},
      {"allowed enum value", Regional(), 0, {{"version", "v2"}}, "https://eu.example.com/eu/api/v2/{unknown}", ""},
      {"values for undefined names are ignored",
       Regional(),
       0,
       {{"unknown", "x"}},
       "https://eu.example.com/eu/api/v1/{unknown}",
       ""},
      {"enum value outside the list",
       Regional(),
       0,
       {{"version", "v3"}},
       "",
       "the variable version in the server URL has invalid value v3. Must be [v1 v2]"},
      {"enum comparison is case-sensitive",
       Regional(),
       0,
       {{"version", "V1"}},
       "",
       "the variable version in the server URL has invalid value V1. Must be [v1 v2]"},
      {"enum a b given c",
       ServerConfigurations{{"http://{v}.test", "", {{"v", {"", "a", {"a", "b"}}}}}},
       0,
       {{"v", "c"}},
       "",
       "the variable v in the server URL has invalid value c. Must be [a b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [url, err] = c.servers.URL(c.index, c.variables);
    EXPECT_EQ(url, c.want_url);
    EXPECT_EQ(err.message(), c.want_error);
    // Needed besides the message check, since an error with an empty message would pass as success
    // there.
    EXPECT_EQ(static_cast<bool>(err), !c.want_error.empty());
  }
}

// Shows which source wins. A server list under the operation's key replaces the global list, even
// when it is empty. A per-operation index or variable map wins over the global one, and if its map
// lacks the key, the global value is used. Without either, entry 0 and the default values apply.
TEST(ConfigurationTest, ServerURLWithContext) {
  // Per-operation lists, indices and variables are looked up by this service-and-method text, so a
  // different spelling silently falls back to the global settings.
  const std::string kOp = "ServersAPIService.UpdateServer";
  struct Case {
    const char* name;
    // Called in the loop, once per case. The lambdas that capture by reference use bg and kOp,
    // which outlive the table.
    std::function<Context()> ctx;
    // Empty means that the global list applies, which is not the same as a key with an empty list:
    // that one gives an index error.
    std::map<std::string, ServerConfigurations> operation_servers;
    std::string want_url;
    std::string want_error;
  };
  const ServerConfigurations per_op{{"http://op0.test", "", {}}, {"http://op1.test", "", {}}};
  auto bg = [] { return Context::Background(); };
  // Context values travel in std::any, so the stored type must match exactly: the int 1 selects a
  // server, while the text "1" is refused. The messages name types in Go notation, such as
  // map[string]int, and the text is compared whole.
  const std::vector<Case> cases = {
      {"no context uses entry 0 with defaults", [] { return Context(); }, {}, "http://eu.zoderavi.test/v1", ""},
      {"empty context uses entry 0", bg, {}, "http://eu.zoderavi.test/v1", ""},
      {"global index", [&] { return bg().WithValue(ContextServerIndex, std::any(1)); }, {}, "https://backup.test", ""},
      {"global index written as text",
       [&] { return bg().WithValue(ContextServerIndex, std::any(std::string("1"))); },
       {},
       "",
       "Invalid type string should be int"},
      {"global index out of range",
       [&] { return bg().WithValue(ContextServerIndex, std::any(2)); },
       {},
       "",
       "index 2 out of range 1"},
      {"per-operation index wins over the global one",
       [&] {
         // The two indices differ, so the backup URL can only come from the per-operation one.
         return bg()
             .WithValue(ContextServerIndex, std::any(0))
             .WithValue(ContextOperationServerIndices, std::any(std::map<std::string, int>{{kOp, 1}}));
       },
       {},
       "https://backup.test",
       ""},
      {"per-operation index map without the key falls back to the global index",
       [&] {
         // The entry for the other operation says 0, so using it by mistake would give the eu URL.
         return bg()
             .WithValue(ContextServerIndex, std::any(1))
             .WithValue(ContextOperationServerIndices, std::any(std::map<std::string, int>{{"Other.Op", 0}}));
       },
       {},
       "https://backup.test",
       ""},
      {"per-operation index of the wrong type",
       [&] { return bg().WithValue(ContextOperationServerIndices, std::any(7)); },
       {},
       "",
       "Invalid type int should be map[string]int"},
      {"operation list chosen, even when the key matches an empty list",
       bg,
       {{kOp, ServerConfigurations{}}},
       "",
       "index 0 out of range -1"},
      {"operation list chosen without context", [] { return Context(); }, {{kOp, per_op}}, "http://op0.test", ""},
      {"operation list with a per-operation index",
       [&] {
         // The index applies to the operation's own list here: entry 1 is op1, not the global
         // backup server.
         return bg().WithValue(ContextOperationServerIndices, std::any(std::map<std::string, int>{{kOp, 1}}));
       },
       {{kOp, per_op}},
       "http://op1.test",
       ""},
      {"lists of other operations are not used",
       bg,
       {{"Other.Op", ServerConfigurations{}}},
       "http://eu.zoderavi.test/v1",
       ""},
      {"global variables",
       [&] {
         // Both defaults are overridden, so eu becomes us and v1 becomes v2.
         return bg().WithValue(ContextServerVariables, std::any(Vars{{"region", "us"}, {"version", "v2"}}));
       },
       {},
       "http://us.zoderavi.test/v2",
       ""},
      {"global variables of the wrong type",
       [&] { return bg().WithValue(ContextServerVariables, std::any(std::map<std::string, int>{})); },
       {},
       "",
       "ctx value of ContextServerVariables has invalid type map[string]int should be map[string]string"},
      {"per-operation variables replace the global map entirely",
       [&] {
         // The maps are not merged. The per-operation map sets only the region, so the version
         // goes back to its default v1 even though the global map says v2.
         return bg()
             .WithValue(ContextServerVariables, std::any(Vars{{"region", "us"}, {"version", "v2"}}))
             .WithValue(ContextOperationServerVariables,
                        std::any(std::map<std::string, Vars>{{kOp, Vars{{"region", "ap"}}}}));
       },
       {},
       "http://ap.zoderavi.test/v1",
       ""},
      {"per-operation variables without the key fall back to the global map",
       [&] {
         // Here the region ap belongs to another operation, so the result must show us from the
         // global map, with the default version v1.
         return bg()
             .WithValue(ContextServerVariables, std::any(Vars{{"region", "us"}}))
             .WithValue(ContextOperationServerVariables,
                        std::any(std::map<std::string, Vars>{{"Other.Op", Vars{{"region", "ap"}}}}));
       },
       {},
       "http://us.zoderavi.test/v1",
       ""},
      {"per-operation variables of the wrong type",
       [&] { return bg().WithValue(ContextOperationServerVariables, std::any(Vars{})); },
       {},
       "",
       "ctx value of ContextOperationServerVariables has invalid type map[string]string should be "
       "map[string]map[string]string"},
      {"an invalid enum value from the context",
       [&] {
         // Values from the context pass through the same check against the allowed list as those
         // given directly to URL.
         return bg().WithValue(ContextServerVariables, std::any(Vars{{"version", "v9"}}));
       },
       {},
       "",
       "the variable version in the server URL has invalid value v9. Must be [v1 v2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so server lists set for one do not reach the next.
    Configuration cfg = *NewConfiguration();
    // Entry 0 shows which variables were used and entry 1 has none, so the resulting URL tells
    // both which entry and which values were picked.
    cfg.Servers = ServerConfigurations{
        {"http://{region}.zoderavi.test/{version}",
         "",
         {{"region", {"", "eu", {}}}, {"version", {"", "v1", {"v1", "v2"}}}}},
        {"https://backup.test", "", {}},
    };
    cfg.OperationServers = c.operation_servers;
    auto [url, err] = cfg.ServerURLWithContext(c.ctx(), kOp);
    EXPECT_EQ(url, c.want_url);
    EXPECT_EQ(err.message(), c.want_error);
  }
}

// The text form is not the C++ name: it starts with "auth ", and for the second key the word order
// differs as well.
TEST(ContextKeyTest, TextFormNamesTheKey) {
  EXPECT_EQ(ContextServerIndex.String(), "auth serverIndex");
  EXPECT_EQ(ContextOperationServerVariables.String(), "auth serverOperationVariables");
}

}  // namespace
}  // namespace zoderavi
