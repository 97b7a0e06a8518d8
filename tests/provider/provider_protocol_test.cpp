// The real plugin binary, started the way the host starts it: handshake,
// mutual TLS, the provider schema, configuration with environment fallbacks,
// the headers that reach the service, and cancellation by StopProvider.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/tfplugin/tls_certificate.h"
#include "internal/tfplugin/value.h"
#include "tests/support/protocol_driver.h"
#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"

namespace {

using testsupport::Diag;
using testsupport::DiagsOf;
using testsupport::IsOk;
using testsupport::ProtocolDriver;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;
using tfplugin::Type;
using tfplugin::Value;
using namespace std::chrono_literals;

// Runs the plugin as a separate process and checks its replies over gRPC, along with the HTTP
// requests that reach a loopback recorder. Tests that need a serving provider go through
// Plugin::Start, which launches the process, fetches the schema and takes from it the object types
// that the request helpers fill in. Those helpers turn the reply into a flat list of diagnostics.
// A read reaches the service only once Configure has run, and the recorder's answer has to be
// queued before that read. Tests about starting and ending the process use PluginProcess directly,
// since no handshake completes there or the flags are what matters.
const std::vector<std::string> kVariables = {"ZODERAVI_ADDR",    "ZODERAVI_TOKEN",      "ZODERAVI_API_KEY",
                                             "ZODERAVI_ORG_KEY", "ZODERAVI_ORG_SECRET", "ZODERAVI_ORG_ID"};
// Checked for absence as well as presence: a header listed here but not expected by a case must be
// missing from the request. A new credential header is covered only after it is added here.
const std::vector<std::string> kCredentialHeaders = {"Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET",
                                                     "X-Org-ID"};

// An unset variable gives an empty path, because building a std::string from a null pointer is
// undefined.
std::string Binary() {
  const char* b = std::getenv("ZODERAVI_PROVIDER_BINARY");
  return b == nullptr ? std::string() : std::string(b);
}

// The plugin under test with the provider's variables set exactly as given
// (absent ones are set empty, so the test's own environment never leaks in).
class Plugin {
 public:
  // Returns null after recording the reason as a test failure, so callers assert on the pointer
  // before using it. The order matters: the schema call needs the running driver, and the two
  // types need the schema.
  static std::unique_ptr<Plugin> Start(const std::map<std::string, std::string>& env) {
    testsupport::DriverOptions options;
    // Walks the known names, not the caller's map: a variable in env that kVariables lacks is
    // dropped without notice.
    for (const auto& name : kVariables) {
      auto it = env.find(name);
      options.env.emplace_back(name, it == env.end() ? "" : it->second);
    }
    std::string error;
    // The constructor is private, which rules out std::make_unique.
    auto p = std::unique_ptr<Plugin>(new Plugin());
    p->driver_ = ProtocolDriver::Start(Binary(), options, &error);
    if (p->driver_ == nullptr) {
      ADD_FAILURE() << "plugin did not start: " << error;
      return nullptr;
    }
    auto ctx = testsupport::CallContextWithDeadline();
    grpc::Status st = p->driver_->provider().GetProviderSchema(ctx.get(), {}, &p->schema_);
    if (!st.ok()) {
      ADD_FAILURE() << "GetProviderSchema: " << st.error_message();
      return nullptr;
    }
    // The types come from the plugin's own schema, so the objects sent later carry exactly the
    // attributes it declares.
    p->provider_type_ = testsupport::TypeOfSchema(p->schema_.provider()).first;
    p->servers_type_ = testsupport::TypeOfSchema(p->schema_.data_source_schemas().at("zoderavi_servers")).first;
    return p;
  }

  const tfplugin6::GetProviderSchema::Response& schema() const { return schema_; }
  ProtocolDriver& driver() { return *driver_; }

  // A protocol object needs a value for each attribute of its type, so those not given become
  // typed nulls. With the six provider attributes, {"org_id": "o"} gives one string and five
  // nulls. A name the type lacks is ignored, so a misspelt key in a test shows up as a null
  // attribute rather than an error.
  static Value ObjectOf(const Type& type, const std::map<std::string, Value>& attrs) {
    std::map<std::string, Value> full;
    for (const auto& [name, t] : type.attributes()) {
      auto it = attrs.find(name);
      full.emplace(name, it == attrs.end() ? Value::Null(t) : it->second);
    }
    return Value::Object(type, full);
  }

  std::vector<Diag> Configure(const std::map<std::string, Value>& attrs) {
    tfplugin6::ConfigureProvider::Request req;
    req.set_terraform_version("1.9.1");
    *req.mutable_config() = testsupport::ToDynamic(ObjectOf(provider_type_, attrs));
    tfplugin6::ConfigureProvider::Response resp;
    auto ctx = testsupport::CallContextWithDeadline();
    grpc::Status st = driver_->provider().ConfigureProvider(ctx.get(), req, &resp);
    EXPECT_THAT(st, IsOk());
    return DiagsOf(resp.diagnostics());
  }

  std::vector<Diag> ValidateProvider(const std::map<std::string, Value>& attrs) {
    tfplugin6::ValidateProviderConfig::Request req;
    *req.mutable_config() = testsupport::ToDynamic(ObjectOf(provider_type_, attrs));
    tfplugin6::ValidateProviderConfig::Response resp;
    auto ctx = testsupport::CallContextWithDeadline();
    grpc::Status st = driver_->provider().ValidateProviderConfig(ctx.get(), req, &resp);
    EXPECT_THAT(st, IsOk());
    return DiagsOf(resp.diagnostics());
  }

  // Reads zoderavi_servers with no filters.
  std::vector<Diag> ReadServers(std::chrono::milliseconds timeout = 15000ms) {
    tfplugin6::ReadDataSource::Request req;
    req.set_type_name("zoderavi_servers");
    *req.mutable_config() = testsupport::ToDynamic(ObjectOf(servers_type_, {}));
    tfplugin6::ReadDataSource::Response resp;
    auto ctx = testsupport::CallContextWithDeadline(timeout);
    grpc::Status st = driver_->provider().ReadDataSource(ctx.get(), req, &resp);
    EXPECT_THAT(st, IsOk());
    return DiagsOf(resp.diagnostics());
  }

 private:
  // Instances come only from Start, which hands one out once the driver, the schema and both types
  // are in place. The other methods rely on that and check nothing themselves.
  Plugin() = default;
  std::unique_ptr<ProtocolDriver> driver_;
  tfplugin6::GetProviderSchema::Response schema_;
  Type provider_type_;
  Type servers_type_;
};

TEST(ProviderProtocolTest, WithoutTheMagicCookieItDoesNotServe) {
  std::string error;
  auto proc = testsupport::PluginProcess::Start(Binary(), {}, {}, &error);
  ASSERT_NE(proc, nullptr) << error;
  // An empty optional means the process had not ended within ten seconds. The assertion below has
  // to come before the dereference.
  std::optional<int> status = proc->WaitExit(10000ms);
  ASSERT_TRUE(status.has_value()) << "the plugin kept running without a host";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(proc->Stdout(), "");  // no handshake line
  EXPECT_NE(proc->Stderr(), "");  // a notice for the person who started it
}

TEST(ProviderProtocolTest, CommandLineErrorsAndHelpEndTheProcessBeforeServing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Arguments that cannot be parsed end with status 2, while asking for help is a success with
  // status 0. Both differ from the 1 of a start without a host.
  const std::vector<Case> cases = {
      {"unknown flag", {"-verbose"}, 2},
      {"malformed debug value", {"-debug=maybe"}, 2},
      {"help", {"-help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The host's cookie is present, so only the flags can stop it.
    auto proc = testsupport::PluginProcess::Start(
        Binary(), c.args,
        {{"TF_PLUGIN_MAGIC_COOKIE", "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2"},
         {"PLUGIN_PROTOCOL_VERSIONS", "6"}},
        &error);
    ASSERT_NE(proc, nullptr) << error;
    std::optional<int> status = proc->WaitExit(10000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(proc->Stdout(), "");
    // Neither "-verbose" nor "-help" contains this text, so in those cases it must come from what
    // the plugin prints about its own flags. Standard output has to stay empty because the host
    // reads the handshake from there.
    EXPECT_THAT(proc->Stderr(), ::testing::HasSubstr("-debug"));
  }
}

// No cookie is passed here either, and the same start without a flag ends with status 1, so -debug
// alone is what makes the plugin serve.
TEST(ProviderProtocolTest, DebugModeServesUnderTheProviderAddress) {
  std::string error;
  auto proc = testsupport::PluginProcess::Start(Binary(), {"-debug"}, {}, &error);
  ASSERT_NE(proc, nullptr) << error;
  std::string out;
  // The output is gathered over several lines, since the notice and the reattach value need not
  // share one. The loop ends at the reattach line, at ten lines, or when no line comes within two
  // seconds, and the checks below then report what was read.
  for (int i = 0; i < 10 && out.find("TF_REATTACH_PROVIDERS=") == std::string::npos; ++i) {
    std::optional<std::string> line = proc->ReadStdoutLine(2000ms);
    if (!line) break;
    out += *line + "\n";
  }
  EXPECT_THAT(out, ::testing::HasSubstr("Provider started."));
  EXPECT_THAT(out, ::testing::HasSubstr("\"registry.terraform.io/rorivad/zoderavi\""));
  // Debug mode has no host to stop it, so an interrupt must. The exit status is left open.
  proc->Signal(SIGINT);
  EXPECT_TRUE(proc->WaitExit(10000ms).has_value());
}

TEST(ProviderProtocolTest, AClientWithoutTheHostsCertificateIsRefused) {
  auto plugin = Plugin::Start({});
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->driver().handshake().protocol_version, 6);
  EXPECT_TRUE(testsupport::CertificateNamesLocalhost(plugin->driver().handshake().cert_der));

  tfplugin::internal::Certificate stranger;
  ASSERT_EQ(tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, stranger), "");
  struct Case {
    const char* name;
    const tfplugin::internal::Certificate* cert;
  };
  for (const Case& c : {Case{"another certificate", &stranger}, Case{"no certificate", nullptr}}) {
    SCOPED_TRACE(c.name);
    auto channel = plugin->driver().Connect(c.cert);
    ASSERT_NE(channel, nullptr);
    auto stub = tfplugin6::Provider::NewStub(channel);
    tfplugin6::GetProviderSchema::Response resp;
    auto ctx = testsupport::CallContextWithDeadline(5000ms);
    EXPECT_FALSE(stub->GetProviderSchema(ctx.get(), {}, &resp).ok());
  }
  // The host's own certificate still works on the same plugin.
  auto stub = tfplugin6::Provider::NewStub(plugin->driver().Connect(&plugin->driver().client_certificate()));
  tfplugin6::GetProviderSchema::Response resp;
  auto ctx = testsupport::CallContextWithDeadline(5000ms);
  EXPECT_THAT(stub->GetProviderSchema(ctx.get(), {}, &resp), IsOk());
}

TEST(ProviderProtocolTest, TheProviderSchemaHasSixOptionalStrings) {
  auto plugin = Plugin::Start({});
  ASSERT_NE(plugin, nullptr);
  const auto& block = plugin->schema().provider().block();
  EXPECT_EQ(block.description(), "");
  EXPECT_EQ(block.block_types_size(), 0);
  // The flag is whether the attribute is marked sensitive: the four credentials are, the address
  // and the organization id are not.
  const std::vector<std::pair<std::string, bool>> want = {{"addr", false},   {"bearer", true},     {"api_key", true},
                                                          {"org_key", true}, {"org_secret", true}, {"org_id", false}};
  // Six attributes in all and each of the six names found below leaves no room for an extra one.
  ASSERT_EQ(block.attributes_size(), static_cast<int>(want.size()));
  // The pointers refer into the schema held by plugin and stay valid as long as it does.
  std::map<std::string, const tfplugin6::Schema::Attribute*> byName;
  for (const auto& a : block.attributes()) byName[a.name()] = &a;
  for (const auto& [name, sensitive] : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(byName.count(name), 1U);
    const auto& a = *byName[name];
    // The protocol carries an attribute's type as JSON, so the quotes are part of the value.
    EXPECT_EQ(a.type(), "\"string\"");
    EXPECT_TRUE(a.optional());
    EXPECT_FALSE(a.required());
    EXPECT_FALSE(a.computed());
    EXPECT_EQ(a.sensitive(), sensitive);
  }
  EXPECT_EQ(byName["bearer"]->description(), "Bearer token (user access token).");
  EXPECT_THAT(byName["addr"]->description(), ::testing::EndsWith(". Defaults to http://localhost:8080/api/v1."));
}

// Comparing whole sets makes an extra type fail as well as a missing one. Plural names are data
// sources, singular ones are resources.
TEST(ProviderProtocolTest, OffersTheTenObjectTypes) {
  auto plugin = Plugin::Start({});
  ASSERT_NE(plugin, nullptr);
  std::set<std::string> data, resources;
  for (const auto& [name, s] : plugin->schema().data_source_schemas()) data.insert(name);
  for (const auto& [name, s] : plugin->schema().resource_schemas()) resources.insert(name);
  EXPECT_EQ(data, (std::set<std::string>{"zoderavi_ssh_keys", "zoderavi_servers", "zoderavi_taints", "zoderavi_labels",
                                         "zoderavi_annotations"}));
  EXPECT_EQ(resources, (std::set<std::string>{"zoderavi_ssh_key", "zoderavi_server", "zoderavi_taint", "zoderavi_label",
                                              "zoderavi_annotation"}));
}

TEST(ProviderProtocolTest, EnvironmentFallbacksDecideAddressAndHeaders) {
  RecordingServer server;
  const std::string addr = server.BaseUrl() + "/api/v1";
  // Nothing listens here: a request that went to it would fail the read.
  const std::string deadAddr = "http://127.0.0.1:1/api/v1";
  // Organisation IDs are UUIDs: anything else draws a warning when configuring.
  const std::string kEnvOrg = "e0e0e0e0-0000-4000-8000-00000000e0e0";
  const std::string kCfgOrg = "c0c0c0c0-0000-4000-8000-00000000c0c0";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::map<std::string, Value> config;
    std::map<std::string, std::string> headers;  // exactly these credential headers
  };
  const std::vector<Case> cases = {
      {"everything from the environment",
       {{"ZODERAVI_ADDR", addr},
        {"ZODERAVI_TOKEN", "env-token"},
        {"ZODERAVI_API_KEY", "env-key"},
        {"ZODERAVI_ORG_KEY", "env-org-key"},
        {"ZODERAVI_ORG_SECRET", "env-org-secret"},
        {"ZODERAVI_ORG_ID", kEnvOrg}},
       {},
       {{"Authorization", "Bearer env-token"},
        {"X-API-KEY", "env-key"},
        {"X-ORG-KEY", "env-org-key"},
        {"X-ORG-SECRET", "env-org-secret"},
        {"X-Org-ID", kEnvOrg}}},
      {"the configuration wins",
       {{"ZODERAVI_ADDR", deadAddr}, {"ZODERAVI_TOKEN", "env-token"}, {"ZODERAVI_ORG_ID", kEnvOrg}},
       {{"addr", Value::String(addr)}, {"bearer", Value::String("cfg-token")}, {"org_id", Value::String(kCfgOrg)}},
       {{"Authorization", "Bearer cfg-token"}, {"X-Org-ID", kCfgOrg}}},
      {"unknown values take the environment",
       {{"ZODERAVI_ADDR", addr}, {"ZODERAVI_API_KEY", "env-key"}},
       {{"addr", Value::Unknown(Type::String())},
        {"api_key", Value::Unknown(Type::String())},
        {"org_id", Value::Unknown(Type::String())}},
       {{"X-API-KEY", "env-key"}}},
      {"empty variables add nothing", {{"ZODERAVI_ADDR", addr}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = server.RequestCount();
    auto plugin = Plugin::Start(c.env);
    ASSERT_NE(plugin, nullptr);
    std::vector<Diag> configured = plugin->Configure(c.config);
    EXPECT_TRUE(configured.empty());
    server.Enqueue({200, {{"Content-Type", "application/json"}}, "[]", false});
    std::vector<Diag> read = plugin->ReadServers();
    for (const auto& d : read) ADD_FAILURE() << d.summary << ": " << d.detail;
    ASSERT_EQ(server.RequestCount(), before + 1);
    testsupport::RecordedRequest got = server.Last();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, "/api/v1/servers");
    for (const auto& h : kCredentialHeaders) {
      auto it = c.headers.find(h);
      if (it == c.headers.end()) {
        EXPECT_FALSE(got.HasHeader(h)) << h << ": " << got.Header(h);
      } else {
        EXPECT_EQ(got.HeaderCount(h), 1U) << h;
        EXPECT_EQ(got.Header(h), it->second) << h;
      }
    }
  }
}

TEST(ProviderProtocolTest, AnEmptyOrgIdIsRefusedByValidation) {
  auto plugin = Plugin::Start({});
  ASSERT_NE(plugin, nullptr);
  std::vector<Diag> diags = plugin->ValidateProvider({{"org_id", Value::String("")}});
  ASSERT_EQ(diags.size(), 1U);
  EXPECT_TRUE(diags[0].error);
  EXPECT_EQ(diags[0].summary, "Invalid Attribute Value Length");
  EXPECT_EQ(diags[0].detail, "Attribute org_id string length must be at least 1, got: 0");
  EXPECT_EQ(diags[0].attribute, "org_id");

  // One character is the shortest length accepted. An unknown value passes because its length
  // cannot be judged yet.
  EXPECT_TRUE(plugin->ValidateProvider({{"org_id", Value::String("o")}}).empty());
  EXPECT_TRUE(plugin->ValidateProvider({{"org_id", Value::Unknown(Type::String())}}).empty());
}

TEST(ProviderProtocolTest, AnAddressWithAQueryOrFragmentIsRefusedWithoutShowingIt) {
  RecordingServer server;
  const std::string base = server.BaseUrl() + "/api/v1";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::map<std::string, Value> config;
    std::string shown;  // the address as the detail shows it
    const char* what;
  };
  const std::vector<Case> cases = {
      {"a query with a token",
       {},
       {{"addr", Value::String(base + "?token=s3cret-tok")}},
       base + "?token=[MASKED]",
       "has a query"},
      {"an empty query", {}, {{"addr", Value::String(base + "?")}}, base + "?", "has a query"},
      {"a fragment from the environment",
       {{"ZODERAVI_ADDR", base + "#frag"}},
       {},
       base + "#[MASKED]",
       "has a fragment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = Plugin::Start(c.env);
    ASSERT_NE(plugin, nullptr);
    std::vector<Diag> diags = plugin->Configure(c.config);
    ASSERT_EQ(diags.size(), 1U);
    EXPECT_TRUE(diags[0].error);
    EXPECT_EQ(diags[0].attribute, "addr");
    EXPECT_EQ(diags[0].summary, "Invalid Service Address");
    EXPECT_THAT(diags[0].detail,
                ::testing::HasSubstr("The address " + c.shown + " (from addr or ZODERAVI_ADDR) " + c.what));
    EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("s3cret")));
    // Nothing was configured: no request goes anywhere.
    std::vector<Diag> read = plugin->ReadServers();
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].summary, "Client not configured");
  }
  EXPECT_EQ(server.RequestCount(), 0U);
}

// The variable holds a working address, so a plugin that quietly fell back to it without being
// configured would be caught by the request count.
TEST(ProviderProtocolTest, ReadingBeforeConfigureReportsAMissingClient) {
  RecordingServer server;
  auto plugin = Plugin::Start({{"ZODERAVI_ADDR", server.BaseUrl() + "/api/v1"}});
  ASSERT_NE(plugin, nullptr);
  std::vector<Diag> diags = plugin->ReadServers();
  ASSERT_EQ(diags.size(), 1U);
  EXPECT_TRUE(diags[0].error);
  EXPECT_EQ(diags[0].summary, "Client not configured");
  EXPECT_EQ(diags[0].detail, "Provider configuration missing");
  EXPECT_EQ(server.RequestCount(), 0U);
}

TEST(ProviderProtocolTest, StopProviderEndsAHangingRead) {
  RecordingServer server;
  ScriptedResponse hang;
  hang.hang = true;
  server.Enqueue(hang);
  auto plugin = Plugin::Start({{"ZODERAVI_TOKEN", "secret-token"}});
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->Configure({{"addr", Value::String(server.BaseUrl() + "/api/v1")}}).empty());

  std::vector<Diag> diags;
  std::thread reader([&] { diags = plugin->ReadServers(30000ms); });
  for (int i = 0; i < 1000 && server.RequestCount() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.RequestCount(), 1U) << "the read never reached the service";
  // Give the exchange a moment to settle into waiting for the answer.
  std::this_thread::sleep_for(100ms);

  auto stopped = std::chrono::steady_clock::now();
  tfplugin6::StopProvider::Response stopResp;
  auto ctx = testsupport::CallContextWithDeadline(5000ms);
  ASSERT_THAT(plugin->driver().provider().StopProvider(ctx.get(), {}, &stopResp), IsOk());
  EXPECT_EQ(stopResp.error(), "");
  reader.join();
  auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_LT(took, 5s);

  ASSERT_EQ(diags.size(), 1U);
  EXPECT_TRUE(diags[0].error);
  EXPECT_EQ(diags[0].summary, "List servers failed");
  EXPECT_NE(diags[0].detail, "");
  EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::StartsWith("status=")));
  EXPECT_THAT(diags[0].detail, ::testing::Not(::testing::HasSubstr("secret-token")));
}

}  // namespace
