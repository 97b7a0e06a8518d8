// The real plugin binary under TF_LOG / TF_LOG_PROVIDER, started the way the
// host starts it: every line it writes on standard error is a structured
// entry the host can read, RPCs at trace, HTTP exchanges at debug, and never
// a credential.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/tfplugin/value.h"
#include "tests/support/protocol_driver.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::IsOk;
using testsupport::ProtocolDriver;
using testsupport::RecordingServer;
using tfplugin::Type;
using tfplugin::Value;
using namespace std::chrono_literals;

constexpr const char* kToken = "tok-e2a1f07c9b";
constexpr const char* kApiKey = "apikey-3c51d8";
constexpr const char* kOrgKey = "orgkey-77a0b2";
constexpr const char* kOrgSecret = "orgsecret-d41f6e";

std::string Binary() {
  const char* b = std::getenv("ZODERAVI_PROVIDER_BINARY");
  return b == nullptr ? std::string() : std::string(b);
}

Value ObjectOf(const Type& type, const std::map<std::string, Value>& attrs) {
  std::map<std::string, Value> full;
  for (const auto& [name, t] : type.attributes()) {
    auto it = attrs.find(name);
    full.emplace(name, it == attrs.end() ? Value::Null(t) : it->second);
  }
  return Value::Object(type, full);
}

struct PluginLog {
  std::string stderr_text;
  std::vector<nlohmann::json> entries;
};

// Starts the plugin with the given log variables, configures it with all four
// credentials (org key and secret from the environment, the others in the
// configuration), reads zoderavi_labels once and shuts it down.
PluginLog ReadLabels(const std::vector<std::pair<std::string, std::string>>& log_env) {
  RecordingServer server;
  server.Enqueue({200, {{"Content-Type", "application/json"}}, "[{\"id\":\"l1\",\"key\":\"env\",\"value\":\"dev\"}]"});
  testsupport::DriverOptions options;
  options.env = {{"ZODERAVI_ADDR", server.BaseUrl() + "/api/v1"},
                 {"ZODERAVI_ORG_KEY", kOrgKey},
                 {"ZODERAVI_ORG_SECRET", kOrgSecret},
                 {"ZODERAVI_TOKEN", ""},
                 {"ZODERAVI_API_KEY", ""},
                 {"ZODERAVI_ORG_ID", "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c"},
                 {"TF_LOG", ""},
                 {"TF_LOG_PROVIDER", ""}};
  for (const auto& kv : log_env) options.env.push_back(kv);
  std::string error;
  auto driver = ProtocolDriver::Start(Binary(), options, &error);
  if (driver == nullptr) {
    ADD_FAILURE() << error;
    return {};
  }
  tfplugin6::GetProviderSchema::Response schema;
  {
    auto ctx = testsupport::CallContextWithDeadline();
    EXPECT_THAT(driver->provider().GetProviderSchema(ctx.get(), {}, &schema), IsOk());
  }
  {
    tfplugin6::ConfigureProvider::Request req;
    *req.mutable_config() =
        testsupport::ToDynamic(ObjectOf(testsupport::TypeOfSchema(schema.provider()).first,
                                        {{"bearer", Value::String(kToken)}, {"api_key", Value::String(kApiKey)}}));
    tfplugin6::ConfigureProvider::Response resp;
    auto ctx = testsupport::CallContextWithDeadline();
    EXPECT_THAT(driver->provider().ConfigureProvider(ctx.get(), req, &resp), IsOk());
    EXPECT_EQ(resp.diagnostics_size(), 0);
  }
  {
    const Type labels = testsupport::TypeOfSchema(schema.data_source_schemas().at("zoderavi_labels")).first;
    tfplugin6::ReadDataSource::Request req;
    req.set_type_name("zoderavi_labels");
    *req.mutable_config() = testsupport::ToDynamic(ObjectOf(labels, {}));
    tfplugin6::ReadDataSource::Response resp;
    auto ctx = testsupport::CallContextWithDeadline();
    EXPECT_THAT(driver->provider().ReadDataSource(ctx.get(), req, &resp), IsOk());
    EXPECT_EQ(resp.diagnostics_size(), 0);
  }
  EXPECT_EQ(server.Last().Header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(driver->Shutdown());
  EXPECT_TRUE(driver->process().WaitExit(10s).has_value());

  PluginLog run;
  run.stderr_text = driver->process().Stderr();
  std::size_t start = 0;
  while (start < run.stderr_text.size()) {
    std::size_t end = run.stderr_text.find('\n', start);
    if (end == std::string::npos) end = run.stderr_text.size();
    const std::string line = run.stderr_text.substr(start, end - start);
    start = end + 1;
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) {
      ADD_FAILURE() << "not a structured entry: " << line;
      continue;
    }
    run.entries.push_back(std::move(entry));
  }
  return run;
}

std::vector<nlohmann::json> With(const PluginLog& run, const std::string& key, const std::string& value) {
  std::vector<nlohmann::json> out;
  for (const auto& e : run.entries) {
    if (e.contains(key) && e[key] == value) out.push_back(e);
  }
  return out;
}

void ExpectNoSecret(const PluginLog& run) {
  for (const char* secret : {kToken, kApiKey, kOrgKey, kOrgSecret}) {
    SCOPED_TRACE(secret);
    EXPECT_THAT(run.stderr_text, Not(HasSubstr(secret)));
  }
}

TEST(ProviderLogTest, NothingWithoutTheLogVariables) {
  const PluginLog run = ReadLabels({});
  EXPECT_EQ(run.stderr_text, "");
}

TEST(ProviderLogTest, OffWritesNothing) {
  const PluginLog run = ReadLabels({{"TF_LOG", "trace"}, {"TF_LOG_PROVIDER", "off"}});
  EXPECT_EQ(run.stderr_text, "");
}

TEST(ProviderLogTest, TraceLogsEveryRpcAndEveryExchangeInTheHostsForm) {
  const PluginLog run = ReadLabels({{"TF_LOG", "trace"}});
  ASSERT_FALSE(run.entries.empty());
  for (const auto& e : run.entries) {
    SCOPED_TRACE(e.dump());
    for (const char* key : {"@level", "@message", "@module", "@timestamp"}) EXPECT_TRUE(e[key].is_string()) << key;
    EXPECT_THAT(
        std::string(e["@timestamp"]),
        MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}(Z|[+-][0-9]{2}:[0-9]{2})"));
  }
  for (const char* rpc : {"GetProviderSchema", "ConfigureProvider", "ReadDataSource"}) {
    SCOPED_TRACE(rpc);
    const auto entries = With(run, "tf_rpc", rpc);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0]["@message"], "Received request");
    EXPECT_EQ(entries[1]["@message"], "Served request");
    EXPECT_EQ(entries[1]["@level"], "trace");
    EXPECT_EQ(entries[1]["tf_req_id"], entries[0]["tf_req_id"]);
    EXPECT_TRUE(entries[1]["tf_req_duration_ms"].is_number());
  }
  const auto read = With(run, "tf_rpc", "ReadDataSource");
  EXPECT_EQ(read[0]["tf_data_source_type"], "zoderavi_labels");

  // The exchange carries the RPC's identifier.
  const auto sent = With(run, "@message", "Sending HTTP request");
  const auto got = With(run, "@message", "Received HTTP response");
  ASSERT_EQ(sent.size(), 1U);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(sent[0]["@level"], "debug");
  EXPECT_EQ(sent[0]["tf_req_id"], read[0]["tf_req_id"]);
  EXPECT_EQ(sent[0]["tf_http_req_method"], "GET");
  EXPECT_THAT(std::string(sent[0]["tf_http_req_uri"]), HasSubstr("/api/v1/labels"));
  EXPECT_EQ(got[0]["tf_http_res_status_code"], 200);
  const auto bodies = With(run, "@message", "HTTP response headers and body");
  ASSERT_EQ(bodies.size(), 1U);
  EXPECT_THAT(std::string(bodies[0]["tf_http_res_body"]), HasSubstr("\"key\":\"env\""));
  const auto headers = With(run, "@message", "HTTP request headers and body");
  ASSERT_EQ(headers.size(), 1U);
  const std::string sent_headers = headers[0]["tf_http_req_headers"];
  for (const char* h : {"Authorization: [MASKED]", "X-API-KEY: [MASKED]", "X-ORG-KEY: [MASKED]",
                        "X-ORG-SECRET: [MASKED]", "X-Org-ID: 5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c"}) {
    EXPECT_THAT(sent_headers, HasSubstr(h));
  }
  const auto configured = With(run, "@message", "Configuring the provider");
  ASSERT_EQ(configured.size(), 1U);
  EXPECT_EQ(configured[0]["bearer_set"], true);
  EXPECT_EQ(configured[0]["org_secret_set"], true);
  ExpectNoSecret(run);
}

TEST(ProviderLogTest, DebugShowsTheExchangesButNoRpcsOrBodies) {
  const PluginLog run = ReadLabels({{"TF_LOG", "trace"}, {"TF_LOG_PROVIDER", "DEBUG"}});
  EXPECT_EQ(With(run, "@message", "Sending HTTP request").size(), 1U);
  EXPECT_EQ(With(run, "@message", "Received HTTP response").size(), 1U);
  EXPECT_TRUE(With(run, "@level", "trace").empty());
  EXPECT_THAT(run.stderr_text, Not(HasSubstr("tf_http_res_body\"")));
  ExpectNoSecret(run);
}

TEST(ProviderLogTest, JsonCountsAsTrace) {
  const PluginLog run = ReadLabels({{"TF_LOG", "json"}});
  EXPECT_EQ(With(run, "tf_rpc", "ReadDataSource").size(), 2U);
}

}  // namespace
