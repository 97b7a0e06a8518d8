/*
 * Checks how readConfig merges a provider configuration with environment variables, and what the
 * schema behind that configuration promises. A test first clears the process environment through
 * ScopedEnv, then builds a configuration object with ConfigWith, reads it into a model and
 * compares single fields as text. The environment is shared by the whole process, so the guard
 * must exist before any variable is set and must outlive the call to readConfig. The remaining
 * tests cover the schema's attributes, the length rule on org_id and the flattening of optional
 * text.
 */
#include "internal/provider/config.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/value.h"

namespace zoderavi::provider {
namespace {

using tfplugin::String;
using tfplugin::Value;

// ScopedEnv clears and restores exactly these names. A variable that is missing here would leak
// from the developer's shell into the tests and from one test into the next.
const std::vector<std::string> kVariables = {"ZODERAVI_ADDR",    "ZODERAVI_TOKEN",      "ZODERAVI_API_KEY",
                                             "ZODERAVI_ORG_KEY", "ZODERAVI_ORG_SECRET", "ZODERAVI_ORG_ID"};

// Clears the provider's variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() {
    for (const auto& name : kVariables) {
      // The value is copied into a string before unsetenv, since the pointer from getenv need not
      // stay valid after the environment changes. A variable that was unset gets no entry at all,
      // which keeps it apart from one that was set to empty text.
      if (const char* v = std::getenv(name.c_str())) saved_[name] = v;
      unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (const auto& name : kVariables) {
      auto it = saved_.find(name);
      // No entry means the variable was unset before the test, so whatever the test put there is
      // removed.
      if (it == saved_.end()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), it->second.c_str(), 1);
      }
    }
  }
  // Only names listed in kVariables are put back afterwards, so the name should be one of them.
  void Set(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

// A configuration object with every attribute null except those given.
tfplugin::TfObject ConfigWith(const std::map<std::string, Value>& values) {
  auto schema = std::make_shared<const tfplugin::Schema>(providerConfigSchema());
  std::map<std::string, Value> attrs;
  // Each attribute gets a typed null first, so the object has a value for every name in the schema
  // and the given values then replace some of them. ConfigWith({}) therefore means a configuration
  // with nothing filled in, not one that lacks attributes.
  for (const auto& a : schema->attributes) attrs[a.name] = Value::Null(tfplugin::Type::String());
  for (const auto& [k, v] : values) attrs[k] = v;
  return tfplugin::TfObject(schema, Value::Object(schema->type(), attrs));
}

// Returns a reference into the model, which must outlive it. Any name that is not matched above
// the last line yields OrgID, so callers must pass one of the six attribute names.
const String& FieldOf(const providerModel& m, const std::string& attr) {
  if (attr == "addr") return m.Addr;
  if (attr == "bearer") return m.Bearer;
  if (attr == "api_key") return m.APIKey;
  if (attr == "org_key") return m.OrgKey;
  if (attr == "org_secret") return m.OrgSecret;
  return m.OrgID;
}

// Known text is quoted so that it cannot be confused with a state: the known text null shows as
// "null" in quotes, the null state without them.
std::string Show(const String& s) {
  if (s.IsNull()) return "null";
  if (s.IsUnknown()) return "unknown";
  return "\"" + s.ValueString() + "\"";
}

// The four states an attribute can have in the table below. kKnown is always the text cfg, which
// differs from every environment value, so the result shows which source won.
enum class Cfg { kNull, kUnknown, kKnown, kEmpty };

struct FallbackCase {
  const char* name;
  const char* attr;
  const char* variable;
  Cfg configured;
  // Unset and set to empty are separate inputs here, although the expected results treat an empty
  // variable as if it were absent.
  std::optional<std::string> env;  // nullopt: unset
  String want;
};

// The attributes differ when neither source has text: addr takes its default, while bearer and
// org_secret stay null or unknown as configured. An unknown org_id becomes null instead. A
// configured empty text counts as a value, so it blocks the fallback.
TEST(ReadConfigTest, FallsBackToTheEnvironmentOnlyForNullOrUnknown) {
  const std::vector<FallbackCase> cases = {
      {"addr null, env unset: default", "addr", "ZODERAVI_ADDR", Cfg::kNull, std::nullopt,
       String::Known("http://localhost:8080/api/v1")},
      {"addr null, env empty: default", "addr", "ZODERAVI_ADDR", Cfg::kNull, "",
       String::Known("http://localhost:8080/api/v1")},
      {"addr unknown, env set", "addr", "ZODERAVI_ADDR", Cfg::kUnknown, "http://env/api/v1",
       String::Known("http://env/api/v1")},
      {"addr unknown, env unset: default", "addr", "ZODERAVI_ADDR", Cfg::kUnknown, std::nullopt,
       String::Known("http://localhost:8080/api/v1")},
      {"addr known wins over env", "addr", "ZODERAVI_ADDR", Cfg::kKnown, "http://env/api/v1", String::Known("cfg")},
      {"addr configured empty: no fallback", "addr", "ZODERAVI_ADDR", Cfg::kEmpty, "http://env/api/v1",
       String::Known("")},
      {"bearer null, env set", "bearer", "ZODERAVI_TOKEN", Cfg::kNull, "tok", String::Known("tok")},
      {"bearer null, env empty: stays null", "bearer", "ZODERAVI_TOKEN", Cfg::kNull, "", String::Null()},
      {"bearer unknown, env unset: stays unknown", "bearer", "ZODERAVI_TOKEN", Cfg::kUnknown, std::nullopt,
       String::Unknown()},
      {"bearer known wins", "bearer", "ZODERAVI_TOKEN", Cfg::kKnown, "tok", String::Known("cfg")},
      {"bearer configured empty kept", "bearer", "ZODERAVI_TOKEN", Cfg::kEmpty, "tok", String::Known("")},
      {"api_key unknown, env set", "api_key", "ZODERAVI_API_KEY", Cfg::kUnknown, "key", String::Known("key")},
      {"api_key null, env unset", "api_key", "ZODERAVI_API_KEY", Cfg::kNull, std::nullopt, String::Null()},
      {"org_key null, env set", "org_key", "ZODERAVI_ORG_KEY", Cfg::kNull, "ok", String::Known("ok")},
      {"org_key known wins", "org_key", "ZODERAVI_ORG_KEY", Cfg::kKnown, "ok", String::Known("cfg")},
      {"org_secret null, env set", "org_secret", "ZODERAVI_ORG_SECRET", Cfg::kNull, "os", String::Known("os")},
      {"org_secret unknown, env empty: stays unknown", "org_secret", "ZODERAVI_ORG_SECRET", Cfg::kUnknown, "",
       String::Unknown()},
      {"org_id null, env set", "org_id", "ZODERAVI_ORG_ID", Cfg::kNull, "org-1", String::Known("org-1")},
      {"org_id unknown, env unset: null", "org_id", "ZODERAVI_ORG_ID", Cfg::kUnknown, std::nullopt, String::Null()},
      {"org_id unknown, env empty: null", "org_id", "ZODERAVI_ORG_ID", Cfg::kUnknown, "", String::Null()},
      {"org_id null, env unset: null", "org_id", "ZODERAVI_ORG_ID", Cfg::kNull, std::nullopt, String::Null()},
      {"org_id known wins", "org_id", "ZODERAVI_ORG_ID", Cfg::kKnown, "org-1", String::Known("cfg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case and destroyed at the end of the loop body, so one case's variable
    // cannot reach the next.
    ScopedEnv env;
    if (c.env) env.Set(c.variable, *c.env);
    std::map<std::string, Value> values;
    switch (c.configured) {
      case Cfg::kNull:
        // Nothing to add, as ConfigWith starts every attribute as null.
        break;
      case Cfg::kUnknown:
        values[c.attr] = Value::Unknown(tfplugin::Type::String());
        break;
      case Cfg::kKnown:
        values[c.attr] = Value::String("cfg");
        break;
      case Cfg::kEmpty:
        values[c.attr] = Value::String("");
        break;
    }
    auto [model, diags] = readConfig(ConfigWith(values));
    EXPECT_TRUE(diags.empty());
    // Comparing the shown forms checks state and text together, and a failure prints both in
    // readable form.
    EXPECT_EQ(Show(FieldOf(model, c.attr)), Show(c.want));
  }
}

TEST(ReadConfigTest, NothingConfiguredAndNoEnvironmentGivesTheDefaultAddressOnly) {
  ScopedEnv env;
  auto [model, diags] = readConfig(ConfigWith({}));
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(Show(model.Addr), "\"http://localhost:8080/api/v1\"");
  for (const char* attr : {"bearer", "api_key", "org_key", "org_secret", "org_id"}) {
    SCOPED_TRACE(attr);
    EXPECT_TRUE(FieldOf(model, attr).IsNull());
  }
}

TEST(ReadConfigTest, EveryVariableFillsItsOwnAttribute) {
  ScopedEnv env;
  // Each variable holds its own name, for example v-ZODERAVI_ORG_KEY, so two attributes that read
  // each other's variable would be caught.
  for (const auto& name : kVariables) env.Set(name, "v-" + name);
  auto [model, diags] = readConfig(ConfigWith({}));
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(model.Addr.ValueString(), "v-ZODERAVI_ADDR");
  EXPECT_EQ(model.Bearer.ValueString(), "v-ZODERAVI_TOKEN");
  EXPECT_EQ(model.APIKey.ValueString(), "v-ZODERAVI_API_KEY");
  EXPECT_EQ(model.OrgKey.ValueString(), "v-ZODERAVI_ORG_KEY");
  EXPECT_EQ(model.OrgSecret.ValueString(), "v-ZODERAVI_ORG_SECRET");
  EXPECT_EQ(model.OrgID.ValueString(), "v-ZODERAVI_ORG_ID");
}

TEST(ReadConfigTest, AConfigurationThatDoesNotFitTheModelIsReported) {
  ScopedEnv env;
  // An object that lacks the provider's attributes cannot be read into the model.
  auto schema = std::make_shared<const tfplugin::Schema>();
  // The schema is empty and the object's type has addr alone, so the other five attributes are
  // absent rather than null. That must come back as an error in the diagnostics.
  tfplugin::TfObject wrong(schema, Value::Object(tfplugin::Type::Object({{"addr", tfplugin::Type::String()}}),
                                                 {{"addr", Value::String("x")}}));
  auto [model, diags] = readConfig(wrong);
  EXPECT_TRUE(diags.HasError());
}

// Null, unknown and known empty text all give the same result, so a caller that must tell them
// apart has to look at the String itself.
TEST(StrOrEmptyTest, KnownTextElseEmpty) {
  EXPECT_EQ(strOrEmpty(String::Known("abc")), "abc");
  EXPECT_EQ(strOrEmpty(String::Known("")), "");
  EXPECT_EQ(strOrEmpty(String::Null()), "");
  EXPECT_EQ(strOrEmpty(String::Unknown()), "");
}

TEST(ProviderConfigSchemaTest, SixOptionalStringsWithTheirFlagsAndDescriptions) {
  struct Want {
    const char* name;
    bool sensitive;
    const char* description;
  };
  // Compared with the schema by position, so the order of the attributes is checked as well as
  // their content.
  const std::vector<Want> want = {
      {"addr", false,
       "Base URL to the zoderavi API (e.g. https://api.example.com/api/v1). Defaults to "
       "http://localhost:8080/api/v1."},
      {"bearer", true, "Bearer token (user access token)."},
      {"api_key", true, "User API key for key-only auth."},
      {"org_key", true, "Org-scoped key for machine auth."},
      {"org_secret", true, "Org-scoped secret for machine auth."},
      {"org_id", false,
       "Organization ID (UUID). Required for user/bearer and user API key auth unless single-org membership. "
       "Omitted for org key/secret (derived server-side)."},
  };
  tfplugin::Schema s = providerConfigSchema();
  EXPECT_EQ(s.description, "");
  // Must hold before the loop, which uses the same index for both lists.
  ASSERT_EQ(s.attributes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const tfplugin::Attribute& a = s.attributes[i];
    EXPECT_EQ(a.name, want[i].name);
    EXPECT_EQ(a.kind, tfplugin::Attribute::Kind::kString);
    EXPECT_TRUE(a.optional);
    EXPECT_FALSE(a.required);
    EXPECT_FALSE(a.computed);
    EXPECT_EQ(a.sensitive, want[i].sensitive);
    EXPECT_EQ(a.description, want[i].description);
    // org_id is the only attribute with a validator. For the others an empty text passes the
    // schema.
    EXPECT_EQ(a.validators.size(), a.name == "org_id" ? 1U : 0U);
  }
}

TEST(ProviderConfigSchemaTest, OrgIdRefusesTheEmptyText) {
  tfplugin::Schema s = providerConfigSchema();
  const tfplugin::Attribute* orgID = s.Find("org_id");
  ASSERT_NE(orgID, nullptr);
  ASSERT_EQ(orgID->validators.size(), 1U);
  tfplugin::Diagnostics diags;
  // The validator reports by appending to diags and takes the attribute's name in the message from
  // the path. The last number in the detail is the length found, here 0.
  orgID->validators[0]->Validate(Value::String(""), tfplugin::Path::Root("org_id"), diags);
  ASSERT_EQ(diags.items().size(), 1U);
  EXPECT_EQ(diags.items()[0].summary, "Invalid Attribute Value Length");
  EXPECT_EQ(diags.items()[0].detail, "Attribute org_id string length must be at least 1, got: 0");

  tfplugin::Diagnostics ok;
  // One character is the shortest accepted text. A separate list keeps the error above out of this
  // check.
  orgID->validators[0]->Validate(Value::String("x"), tfplugin::Path::Root("org_id"), ok);
  EXPECT_TRUE(ok.empty());
}

}  // namespace
}  // namespace zoderavi::provider
