// Starting the fixture provider the way the host does: the magic cookie, the
// protocol version, the handshake line, mutual TLS, the listener, the
// controller's shutdown, SIGINT, and debug mode.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <nlohmann/json.hpp>

#include "tests/support/protocol_driver.h"

namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testsupport::DriverOptions;
using testsupport::PluginProcess;
using testsupport::ProtocolDriver;

// Used by the debug mode test, which runs against this one build; the Handshake tests take their
// path from the Build parameter.
constexpr char kFixture[] = TFPLUGIN_FIXTURE_PROVIDER;
// How long a plugin that is meant to end may take to do so. Only a plugin that
// never ends should fail here, not a slow start on a loaded machine.
constexpr milliseconds kEndWait{30000};
// For tests that start the process directly and so set the cookie variable themselves. Without it
// the plugin would refuse at the cookie and not reach the fault under test.
constexpr char kCookie[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// Every handshake test runs against both builds of the fixture: one prints
// the handshake line before its static initialisers, the other leaves all of
// it to Serve.
struct Build {
  // Becomes the last part of the test name, so it may hold only characters that GoogleTest allows
  // there.
  const char* name;
  const char* path;
};
const Build kBuilds[] = {{"Early", TFPLUGIN_FIXTURE_PROVIDER}, {"Late", TFPLUGIN_FIXTURE_PROVIDER_LATE}};

// Runs each test once per entry of kBuilds, with the binary's path as the parameter that varies.
class Handshake : public testing::TestWithParam<Build> {
 protected:
  static const char* Fixture() { return GetParam().path; }
  // Returns null when the start fails, after recording the error. ASSERT macros cannot be used in
  // a function that returns a value, so callers have to stop with their own ASSERT_NE before using
  // the driver.
  static std::unique_ptr<ProtocolDriver> StartFixture(const DriverOptions& options = {}) {
    std::string error;
    auto driver = ProtocolDriver::Start(Fixture(), options, &error);
    EXPECT_NE(driver, nullptr) << error;
    return driver;
  }
};

// Gives names such as Builds/Handshake.IgnoresSigintWhileServing/Late instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Builds, Handshake, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& build) { return std::string(build.param.name); });

// The simplest call that proves the plugin answers. The deadline turns a plugin that hangs into a
// failed status after 5 s, and the status is returned unchecked because some tests expect the call
// to fail.
grpc::Status Metadata(tfplugin6::Provider::Stub& stub, tfplugin6::ProviderMetadata::Response* resp) {
  auto ctx = testsupport::CallContextWithDeadline(milliseconds(5000));
  return stub.GetMetadata(ctx.get(), tfplugin6::ProviderMetadata::Request(), resp);
}

// Any failure of stat counts as absent, not just a missing file.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The protocol versions are given, so the missing cookie is what the plugin objects to.
TEST_P(Handshake, WithoutTheMagicCookieExplainsAndExitsWithStatusOne) {
  std::string error;
  auto process = PluginProcess::Start(Fixture(), {}, {{"PLUGIN_PROTOCOL_VERSIONS", "5,6"}}, &error);
  ASSERT_NE(process, nullptr) << error;
  EXPECT_EQ(process->WaitExit(kEndWait), 1);
  // Output can still be in the pipe when the exit is seen. The awaited word is the last one of the
  // message, so the comparison below does not start on half a text.
  process->WaitForStderr("automatically", milliseconds(2000));
  EXPECT_EQ(process->Stderr(),
            "This binary is a plugin. These are not meant to be executed directly. Please execute the program that "
            "consumes these plugins, which will load any plugins automatically\n");
  // The host reads the handshake line from stdout, so a refusal must leave it empty.
  EXPECT_EQ(process->Stdout(), "");
}

TEST_P(Handshake, AWrongMagicCookieIsRefusedToo) {
  std::string error;
  auto process = PluginProcess::Start(Fixture(), {}, {{"TF_PLUGIN_MAGIC_COOKIE", "nope"}}, &error);
  ASSERT_NE(process, nullptr) << error;
  EXPECT_EQ(process->WaitExit(kEndWait), 1);
  EXPECT_EQ(process->Stdout(), "");
}

TEST_P(Handshake, NegotiatesProtocolSixFromTheHostsList) {
  // Neither the order of the list nor spaces around its entries may matter, as long as 6 is among
  // them.
  for (const char* versions : {"5,6", "6,5", "6", " 5 , 6 "}) {
    SCOPED_TRACE(versions);
    DriverOptions options;
    options.protocol_versions = versions;
    auto driver = StartFixture(options);
    ASSERT_NE(driver, nullptr);
    const auto& hs = driver->handshake();
    EXPECT_EQ(hs.core_version, 1);
    EXPECT_EQ(hs.protocol_version, 6);
    EXPECT_EQ(hs.network, "unix");
    EXPECT_EQ(hs.protocol, "grpc");
    EXPECT_GT(hs.cert_base64.size(), 50u);
    // The certificate travels as base64 without padding, so an "=" would be wrong in this field.
    EXPECT_EQ(hs.cert_base64.find('='), std::string::npos);
    tfplugin6::ProviderMetadata::Response resp;
    EXPECT_TRUE(Metadata(driver->provider(), &resp).ok());
    // The fixture's two resources, fixture_thing and fixture_plain.
    EXPECT_EQ(resp.resources_size(), 2);
  }
}

// The cookie is right here, so the refusal comes from the version list alone. The message has to
// quote the list as the host sent it.
TEST_P(Handshake, RefusesAHostWithoutProtocolSix) {
  std::string error;
  auto process = PluginProcess::Start(
      Fixture(), {}, {{"TF_PLUGIN_MAGIC_COOKIE", kCookie}, {"PLUGIN_PROTOCOL_VERSIONS", "4,5"}}, &error);
  ASSERT_NE(process, nullptr) << error;
  EXPECT_EQ(process->WaitExit(kEndWait), 1);
  EXPECT_THAT(process->Stderr(), HasSubstr("only plugin protocol version 6"));
  EXPECT_THAT(process->Stderr(), HasSubstr("\"4,5\""));
  EXPECT_EQ(process->Stdout(), "");
}

TEST_P(Handshake, RefusesAClientCertificateThatIsNotReadable) {
  std::string error;
  auto process = PluginProcess::Start(
      Fixture(), {}, {{"TF_PLUGIN_MAGIC_COOKIE", kCookie}, {"PLUGIN_CLIENT_CERT", "not a certificate"}}, &error);
  ASSERT_NE(process, nullptr) << error;
  // WaitExit gives no value on a timeout; value_or(0) turns that into 0, so a plugin that keeps
  // running fails the check just like one that exits with success.
  EXPECT_NE(process->WaitExit(kEndWait).value_or(0), 0);
  EXPECT_THAT(process->Stderr(), HasSubstr("PLUGIN_CLIENT_CERT does not hold a PEM certificate"));
  EXPECT_EQ(process->Stdout(), "");
}

// The host's environment is read before anything listens: a fault in it is
// explained, and nothing is printed or left listening.
TEST_P(Handshake, ExplainsABadListenEnvironment) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    const char* explanation;
  };
  // One text that is no number, one number above the highest port 65535, and two ports that are
  // fine alone but in the wrong order, 21400 before 21000.
  const std::vector<Case> cases = {
      {{{"PLUGIN_MIN_PORT", "ten"}}, "PLUGIN_MIN_PORT is not a port number"},
      {{{"PLUGIN_MAX_PORT", "70000"}}, "PLUGIN_MAX_PORT is not a port number"},
      {{{"PLUGIN_MIN_PORT", "21400"}, {"PLUGIN_MAX_PORT", "21000"}}, "PLUGIN_MIN_PORT is greater than PLUGIN_MAX_PORT"},
  };
  tfplugin::internal::Certificate host;
  // The function returns an error text, empty on success. A readable certificate is needed so that
  // the listen settings are the one fault in the environment.
  ASSERT_EQ(tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP256, host), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.explanation);
    std::vector<std::pair<std::string, std::string>> env = {
        {"TF_PLUGIN_MAGIC_COOKIE", kCookie}, {"PLUGIN_PROTOCOL_VERSIONS", "6"}, {"PLUGIN_CLIENT_CERT", host.cert_pem}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::string error;
    auto process = PluginProcess::Start(Fixture(), {}, env, &error);
    ASSERT_NE(process, nullptr) << error;
    EXPECT_NE(process->WaitExit(kEndWait).value_or(0), 0);
    process->WaitForStderr(c.explanation, milliseconds(2000));
    EXPECT_THAT(process->Stderr(), HasSubstr(c.explanation));
    EXPECT_EQ(process->Stdout(), "");
  }
}

// Both plugins run at the same time, and the decoded certificates are compared byte for byte.
TEST_P(Handshake, ThePluginCertificateIsForLocalhostAndFreshEachRun) {
  auto first = StartFixture();
  auto second = StartFixture();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(testsupport::CertificateNamesLocalhost(first->handshake().cert_der));
  EXPECT_NE(first->handshake().cert_der, second->handshake().cert_der);
}

TEST_P(Handshake, ThePluginCertificateHasTheShapeTheHostExpects) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  const std::string& der = driver->handshake().cert_der;
  // d2i_X509 moves the pointer it is given past the bytes it parsed, so it gets a separate
  // variable.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free);
  ASSERT_NE(cert, nullptr);
  // OpenSSL answers 1 for a version 3 certificate whose basic constraints mark it as a CA.
  EXPECT_EQ(X509_check_ca(cert.get()), 1);
  // Compared for equality, so a surplus usage fails the test as well as a missing one.
  EXPECT_EQ(X509_get_key_usage(cert.get()),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT | KU_KEY_CERT_SIGN));
  EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_SSL_SERVER | XKU_SSL_CLIENT));
  char cn[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "localhost");
  // A get0 function lends the key, which stays owned by the certificate and must not be freed
  // here.
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  ASSERT_NE(key, nullptr);
  char group[64] = {};
  size_t group_len = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof group, &group_len), 1);
  // OpenSSL's name for the P-256 curve.
  EXPECT_STREQ(group, "prime256v1");
  // Valid from about 30 s ago, so a host clock slightly behind still accepts it.
  const time_t now = time(nullptr);
  // A start 30 s back passes a limit of 25 s with some slack. X509_cmp_time gives -1 when the
  // certificate's time is at or before the given one, 1 when it is later and 0 on error, so an
  // unreadable date fails both checks.
  time_t latest_start = now - 25;
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), &latest_start), -1);
  // 365 days of 86400 s are 31536000 s; the certificate must outlive that.
  time_t a_year_on = now + 365L * 24 * 3600;
  EXPECT_EQ(X509_cmp_time(X509_get0_notAfter(cert.get()), &a_year_on), 1);
}

// Checks mutual TLS from the plugin's side: one running plugin is approached with three
// identities, and only the certificate it was started with may get an answer.
TEST_P(Handshake, OnlyTheHostsOwnCertificateIsAccepted) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  tfplugin::internal::Certificate stranger;
  ASSERT_EQ(tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, stranger), "");
  struct Case {
    const char* name;
    // Borrowed, so the driver and the stranger's certificate have to outlive the table; null
    // connects without a certificate.
    const tfplugin::internal::Certificate* cert;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the host's certificate", &driver->client_certificate(), true},
      {"another certificate of the same shape", &stranger, false},
      {"no client certificate", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stub = tfplugin6::Provider::NewStub(driver->Connect(c.cert));
    tfplugin6::ProviderMetadata::Response resp;
    // A gRPC channel connects lazily, so making the channel proves nothing and it takes a call to
    // show a refusal.
    EXPECT_EQ(Metadata(*stub, &resp).ok(), c.accepted);
  }
}

TEST_P(Handshake, ServesPlaintextWithoutAClientCertificate) {
  DriverOptions options;
  options.tls = false;
  auto driver = StartFixture(options);
  ASSERT_NE(driver, nullptr);
  // With no client certificate the plugin has none of its own to announce, and the field of the
  // handshake line stays empty.
  EXPECT_EQ(driver->handshake().cert_base64, "");
  tfplugin6::ProviderMetadata::Response resp;
  EXPECT_TRUE(Metadata(driver->provider(), &resp).ok());
}

TEST_P(Handshake, TheUnixSocketIsPrivateAndRemovedAfterShutdown) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  const std::string path = driver->handshake().address;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Taken before the shutdown call, so the 2 s limit covers the call and the exit together, though
  // WaitExit alone would allow 3 s.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(driver->Shutdown());
  EXPECT_EQ(driver->process().WaitExit(milliseconds(3000)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
  EXPECT_FALSE(PathExists(path));
  // The first newline must also be the last byte: a line of 100 characters has it at index 100,
  // and 100 + 1 equals the size of 101. Anything printed after it breaks the equation.
  EXPECT_EQ(driver->process().Stdout().find('\n') + 1, driver->process().Stdout().size())
      << "only the handshake line goes to stdout";
}

// A host may hang up at any moment, even halfway through the TLS handshake;
// answering it then writes to a closed socket, which must not end the plugin.
TEST_P(Handshake, AHostThatHangsUpDoesNotEndThePlugin) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  // Both hang-ups hit the same process, so the second also shows that the first left it listening.
  for (const bool after_hello : {false, true}) {
    SCOPED_TRACE(after_hello ? "after a client hello" : "before a word");
    // A plain socket is used because a gRPC channel gives no way to stop in the middle of a TLS
    // handshake.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& path = driver->handshake().address;
    // Strictly less, so a zero byte is left after the copied path; the address was zeroed above.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (after_hello) {
      // The start of a TLS record holding a client hello, then nothing.
      const unsigned char hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03};
      ASSERT_EQ(::write(fd, hello, sizeof hello), static_cast<ssize_t>(sizeof hello));
    }
    ::close(fd);
  }
  // The plugin answers each hang-up in its own time.
  EXPECT_FALSE(driver->process().WaitExit(milliseconds(300)).has_value());
  tfplugin6::ProviderMetadata::Response resp;
  // The driver's own channel has to work still, not just the process be alive.
  EXPECT_TRUE(Metadata(driver->provider(), &resp).ok());
  EXPECT_TRUE(driver->Shutdown());
  EXPECT_EQ(driver->process().WaitExit(kEndWait), 0);
}

TEST_P(Handshake, FallsBackToTcpWithinThePortRangeWhenNoUnixSocketCanBeMade) {
  DriverOptions options;
  // A directory that does not exist makes the Unix socket fail, which forces the TCP path. The
  // range is inclusive at both ends in the checks below.
  options.env = {
      {"PLUGIN_UNIX_SOCKET_DIR", "/nonexistent/dir"}, {"PLUGIN_MIN_PORT", "21000"}, {"PLUGIN_MAX_PORT", "21400"}};
  auto driver = StartFixture(options);
  ASSERT_NE(driver, nullptr);
  const auto& hs = driver->handshake();
  EXPECT_EQ(hs.network, "tcp");
  ASSERT_EQ(hs.address.rfind("127.0.0.1:", 0), 0u) << hs.address;
  const int port = std::stoi(hs.address.substr(10));
  EXPECT_GE(port, 21000);
  EXPECT_LE(port, 21400);
  tfplugin6::ProviderMetadata::Response resp;
  EXPECT_TRUE(Metadata(driver->provider(), &resp).ok());
}

TEST_P(Handshake, IgnoresSigintWhileServing) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  // Ctrl-C in a terminal reaches the whole foreground process group, so a plugin gets the signal
  // along with its host and has to keep serving while the host winds down.
  driver->process().Signal(SIGINT);
  EXPECT_FALSE(driver->process().WaitExit(milliseconds(300)).has_value());
  tfplugin6::ProviderMetadata::Response resp;
  EXPECT_TRUE(Metadata(driver->provider(), &resp).ok());
}

TEST_P(Handshake, AnswersTheHealthCheckForPlugin) {
  auto driver = StartFixture();
  ASSERT_NE(driver, nullptr);
  // The generic stub sends raw bytes to a method given by name, so the test needs no generated
  // code for the health service.
  grpc::GenericStub stub(driver->channel());
  // grpc.health.v1.HealthCheckRequest{service: "plugin"}, written out by hand.
  const std::string request_bytes("\x0a\x06plugin", 8);
  grpc::Slice slice(request_bytes);
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer response;
  auto ctx = testsupport::CallContextWithDeadline(milliseconds(5000));
  std::promise<grpc::Status> done;
  // The call runs asynchronously and holds pointers to the context and both buffers, so these must
  // live until the callback has fired. The promise carries the status back to this thread.
  stub.UnaryCall(ctx.get(), "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request, &response,
                 [&done](grpc::Status s) { done.set_value(s); });
  auto future = done.get_future();
  // One second more than the call's deadline, so a call that times out still reports its status
  // before this wait gives up.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(6)), std::future_status::ready);
  ASSERT_TRUE(future.get().ok());
  std::vector<grpc::Slice> slices;
  ASSERT_TRUE(response.Dump(&slices).ok());
  std::string bytes;
  // A response may arrive in several slices, so they are joined before comparing.
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  EXPECT_EQ(bytes, std::string("\x08\x01", 2));  // status: SERVING
}

// Debug mode is for a provider started by hand: no cookie is passed, the address is printed as an
// environment setting instead of a handshake line, and SIGINT ends the process, which the serving
// mode ignores.
TEST(DebugMode, PrintsTheReattachTextServesPlaintextAndStopsOnSigint) {
  std::string error;
  auto process = PluginProcess::Start(kFixture, {"-debug"}, {}, &error);
  ASSERT_NE(process, nullptr) << error;
  // Lines are read in the order printed, so an additional or missing one shifts the checks that
  // follow. The first gets 10 s because it includes the start of the process.
  EXPECT_EQ(process->ReadStdoutLine(milliseconds(10000)),
            "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment variable with the "
            "following:");
  EXPECT_EQ(process->ReadStdoutLine(milliseconds(2000)), "");
  auto line = process->ReadStdoutLine(milliseconds(2000));
  ASSERT_TRUE(line.has_value());
  const std::string prefix = "\tTF_REATTACH_PROVIDERS='";
  ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
  ASSERT_EQ(line->back(), '\'');
  EXPECT_EQ(process->ReadStdoutLine(milliseconds(2000)), "");

  // Cuts the prefix and the closing quote, hence the extra 1. The last argument turns exceptions
  // off, so malformed JSON yields a discarded value for the next check to report.
  auto json = nlohmann::json::parse(line->substr(prefix.size(), line->size() - prefix.size() - 1), nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << *line;
  ASSERT_TRUE(json.contains("registry.terraform.io/test/fixture")) << json.dump();
  const auto& entry = json["registry.terraform.io/test/fixture"];
  EXPECT_EQ(entry["Protocol"], "grpc");
  EXPECT_EQ(entry["ProtocolVersion"], 6);
  // The plugin has to report its own process id, which must be that of the process started here.
  EXPECT_EQ(entry["Pid"], process->pid());
  EXPECT_EQ(entry["Test"], true);
  EXPECT_EQ(entry["Addr"]["Network"], "unix");
  const std::string path = entry["Addr"]["String"].get<std::string>();

  // Plaintext credentials: the call below succeeds only if the plugin serves without TLS in this
  // mode.
  auto channel = grpc::CreateChannel("unix:" + path, grpc::InsecureChannelCredentials());
  auto stub = tfplugin6::Provider::NewStub(channel);
  tfplugin6::ProviderMetadata::Response resp;
  EXPECT_TRUE(Metadata(*stub, &resp).ok());

  process->Signal(SIGINT);
  EXPECT_EQ(process->WaitExit(kEndWait), 0);
  // The socket file must be gone once the process has exited.
  EXPECT_FALSE(PathExists(path));
}

}  // namespace
