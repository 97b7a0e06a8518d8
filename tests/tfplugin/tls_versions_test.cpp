// Mutual TLS as the host may speak it: TLS 1.2 or 1.3, with a host certificate
// on P-256, P-384 or P-521. A plain OpenSSL client stands in for the host's TLS
// stack, so that the version and the curve are the test's to choose.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "internal/tfplugin/tls_certificate.h"
#include "tests/support/protocol_driver.h"

namespace {

using std::chrono::milliseconds;
using tfplugin::internal::Certificate;
using tfplugin::internal::Curve;

constexpr char kFixture[] = TFPLUGIN_FIXTURE_PROVIDER;
constexpr char kCookie[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// The fixture provider started as the host starts it, trusting `host`.
struct Plugin {
  std::unique_ptr<testsupport::PluginProcess> process;
  testsupport::Handshake handshake;
};

Plugin StartPlugin(const Certificate& host) {
  Plugin p;
  std::string error;
  p.process = testsupport::PluginProcess::Start(
      kFixture, {},
      {{"TF_PLUGIN_MAGIC_COOKIE", kCookie}, {"PLUGIN_PROTOCOL_VERSIONS", "6"}, {"PLUGIN_CLIENT_CERT", host.cert_pem}},
      &error);
  EXPECT_NE(p.process, nullptr) << error;
  if (p.process == nullptr) return p;
  auto line = p.process->ReadStdoutLine(milliseconds(20000));
  EXPECT_TRUE(line.has_value()) << p.process->Stderr();
  if (line) {
    EXPECT_EQ(testsupport::ParseHandshake(*line, p.handshake), "");
  }
  return p;
}

int Connect(const testsupport::Handshake& hs) {
  if (hs.network == "unix") {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    hs.address.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(hs.address.substr(hs.address.rfind(':') + 1))));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};

struct TlsExchange {
  bool handshake = false;
  int version = 0;              // TLS1_2_VERSION, TLS1_3_VERSION
  std::string alpn;             // "h2"
  bool http2_settings = false;  // the server's first HTTP/2 frame was SETTINGS
  std::string error;
};

// One connection presenting `client` under exactly `version`, then the HTTP/2
// preface: gRPC behind the TLS answers it with its SETTINGS frame.
TlsExchange Exchange(const testsupport::Handshake& hs, const Certificate& client, int version) {
  // A refused client writes into a closed connection: that must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  TlsExchange out;
  std::unique_ptr<SSL_CTX, Free<SSL_CTX, SSL_CTX_free>> ctx(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_min_proto_version(ctx.get(), version);
  SSL_CTX_set_max_proto_version(ctx.get(), version);
  // What the host's TLS stack offers.
  SSL_CTX_set1_groups_list(ctx.get(), "X25519:P-256:P-384:P-521");
  const std::string server_pem = testsupport::DerToPem(hs.cert_der);
  BIO* bio = BIO_new_mem_buf(server_pem.data(), static_cast<int>(server_pem.size()));
  X509* server_cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), server_cert);
  X509_free(server_cert);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  bio = BIO_new_mem_buf(client.cert_pem.data(), static_cast<int>(client.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  bio = BIO_new_mem_buf(client.key_pem.data(), static_cast<int>(client.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  SSL_CTX_use_certificate(ctx.get(), cert);
  SSL_CTX_use_PrivateKey(ctx.get(), key);
  X509_free(cert);
  EVP_PKEY_free(key);
  static const unsigned char kAlpn[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(ctx.get(), kAlpn, sizeof kAlpn);

  const int fd = Connect(hs);
  if (fd < 0) {
    out.error = "cannot connect";
    return out;
  }
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::unique_ptr<SSL, Free<SSL, SSL_free>> ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), fd);
  SSL_set1_host(ssl.get(), "localhost");
  if (SSL_connect(ssl.get()) == 1) {
    out.handshake = true;
    out.version = SSL_version(ssl.get());
    const unsigned char* proto = nullptr;
    unsigned int proto_len = 0;
    SSL_get0_alpn_selected(ssl.get(), &proto, &proto_len);
    out.alpn.assign(reinterpret_cast<const char*>(proto), proto_len);
    // Client preface and an empty SETTINGS frame.
    const std::string preface = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9);
    unsigned char frame[9];
    // Under TLS 1.3 a refused client certificate shows only now, as an alert.
    out.http2_settings = SSL_write(ssl.get(), preface.data(), static_cast<int>(preface.size())) > 0 &&
                         SSL_read(ssl.get(), frame, sizeof frame) == sizeof frame && frame[3] == 0x4;
  }
  const unsigned long code = ERR_get_error();
  if (code != 0) out.error = ERR_error_string(code, nullptr);
  ERR_clear_error();
  ::close(fd);
  return out;
}

TEST(TlsVersions, HostCertificatesOnEveryCurveUnderTls12And13) {
  struct Case {
    const char* name;
    Curve curve;
    int version;
  };
  const std::vector<Case> cases = {
      {"P-521, TLS 1.2", Curve::kP521, TLS1_2_VERSION}, {"P-384, TLS 1.2", Curve::kP384, TLS1_2_VERSION},
      {"P-256, TLS 1.2", Curve::kP256, TLS1_2_VERSION}, {"P-521, TLS 1.3", Curve::kP521, TLS1_3_VERSION},
      {"P-384, TLS 1.3", Curve::kP384, TLS1_3_VERSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Certificate host;
    ASSERT_EQ(tfplugin::internal::GenerateCertificate(c.curve, host), "");
    Plugin plugin = StartPlugin(host);
    ASSERT_NE(plugin.process, nullptr);
    const TlsExchange out = Exchange(plugin.handshake, host, c.version);
    EXPECT_TRUE(out.handshake) << out.error << "\n" << plugin.process->Stderr();
    EXPECT_EQ(out.version, c.version);
    EXPECT_EQ(out.alpn, "h2");
    EXPECT_TRUE(out.http2_settings) << out.error;
  }
}

TEST(TlsVersions, AStrangerIsRefusedUnderTls12And13) {
  Certificate host, stranger;
  ASSERT_EQ(tfplugin::internal::GenerateCertificate(Curve::kP521, host), "");
  ASSERT_EQ(tfplugin::internal::GenerateCertificate(Curve::kP521, stranger), "");
  Plugin plugin = StartPlugin(host);
  ASSERT_NE(plugin.process, nullptr);
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
    const TlsExchange out = Exchange(plugin.handshake, stranger, version);
    EXPECT_FALSE(out.http2_settings);
    if (version == TLS1_2_VERSION) {
      EXPECT_FALSE(out.handshake);
    }
  }
  // The host itself still gets in afterwards.
  EXPECT_TRUE(Exchange(plugin.handshake, host, TLS1_2_VERSION).http2_settings);
}

}  // namespace
