/*
 * Builds short-lived TLS identities with OpenSSL and runs loopback servers on background threads.
 * TestAuthority keeps its key and certificate as PEM text, and Issue parses that text again to
 * sign a fresh key for a server. HttpsServer hands such a pair to httplib through temporary files.
 * ConnectProxy accepts on one thread and gives each connection a relay thread; an atomic flag,
 * looked at between short polls, ends the loops, and a mutex guards the recorded request lines.
 */
#include "tests/support/tls_fixtures.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

constexpr int kPollMs = 10;  // how often the threads look at the stop flag

// The free function is a template argument, so the aliases below can own a bare pointer without
// being passed a deleter.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string Pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, so the bytes are copied out before bio is destroyed.
  return std::string(data, static_cast<std::size_t>(len));
}

std::string Pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // The null cipher and password arguments leave the key unencrypted, so it can be loaded without
  // a passphrase.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

PKey ReadKey(const std::string& pem) {
  // The BIO reads pem's memory without copying it, so pem has to outlive the BIO.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert ReadCert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" and "keyid" are worked out from the certificates in this context, not
  // from the text alone.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ASSERT_NE(ext, nullptr) << value;
  // X509_add_ext stores a copy (-1 appends it), so ext still has to be freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subject` with `key`, signed by `issuer_key` (the issuer's
// name taken from `issuer`, or its own when null).
Cert MakeCertificate(const std::string& subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                     const std::vector<std::pair<int, std::string>>& extensions) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial encodes as a positive number without an extra zero byte: a
  // first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  // The key goes in before the extensions, because the "hash" subject key identifier is computed
  // from it.
  X509_set_pubkey(cert.get(), key);
  for (const auto& [nid, value] : extensions) AddExtension(cert.get(), issuer ? issuer : cert.get(), nid, value);
  // Signing comes last, since the signature covers everything set above.
  X509_sign(cert.get(), issuer_key, EVP_sha256());
  return cert;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& name) {
  PKey key(EVP_EC_gen("P-256"));
  Cert cert = MakeCertificate(name, key.get(), nullptr, key.get(),
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
  root_ = {Pem(key.get()), Pem(cert.get())};
}

KeyAndCertificate TestAuthority::Issue(const std::vector<std::string>& subject_alt_names) const {
  PKey ca_key = ReadKey(root_.key_pem);
  Cert ca = ReadCert(root_.cert_pem);
  PKey key(EVP_EC_gen("P-256"));
  std::string san;
  for (const auto& name : subject_alt_names) san += (san.empty() ? "" : ",") + name;
  Cert cert = MakeCertificate("test server", key.get(), ca.get(), ca_key.get(),
                              {{NID_basic_constraints, "critical,CA:FALSE"},
                               {NID_key_usage, "critical,digitalSignature"},
                               {NID_ext_key_usage, "serverAuth"},
                               {NID_subject_alt_name, san},
                               {NID_authority_key_identifier, "keyid"}});
  return {Pem(key.get()), Pem(cert.get())};
}

HttpsServer::HttpsServer(const KeyAndCertificate& identity) {
  // The server reads both files here and needs them no longer.
  const TempDir files;
  const std::string cert = files.Write("server.pem", identity.cert_pem);
  const std::string key = files.Write("server.key", identity.key_pem);
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid()) {
    ADD_FAILURE() << "the HTTPS server cannot use its certificate";
    // No thread has started and port_ stays 0; the destructor's joinable() check covers this case.
    return;
  }
  server_->Get("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  // Binding before the thread starts means port_ is final once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server that is not running yet would be lost.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  // stop() makes listen_after_bind return; without it the join would not end.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

ConnectProxy::ConnectProxy() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so the kernel picks a free one, and getsockname reads it back
  // into addr.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  stop_ = true;
  // The acceptor is joined first, because it may still add to relays_; the listener is closed
  // last, when no thread polls it.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : relays_) t.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<std::string> ConnectProxy::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ConnectProxy::AcceptLoop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout brings the loop back to stop_ even when nobody connects; a plain accept would
    // block.
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd >= 0) relays_.emplace_back([this, fd] { Relay(fd); });
  }
}

// Serves one client on its own thread and owns the socket: each way out closes it.
void ConnectProxy::Relay(int client) {
  // The request head, byte by byte so that nothing of the tunnel is read.
  std::string head;
  char c;
  while (!stop_ && head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mu_);
    // Recorded before the target is dialled, so a tunnel that fails is listed too.
    requests_.push_back(line);
  }
  int upstream = -1;
  if (line.rfind("CONNECT ", 0) == 0) {
    // In "CONNECT localhost:443 HTTP/1.1" the next space is at 21, so 21 - 8 = 13 characters give
    // "localhost:443".
    const std::string authority = line.substr(8, line.find(' ', 8) - 8);
    const auto colon = authority.rfind(':');
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (colon != std::string::npos &&
        getaddrinfo(authority.substr(0, colon).c_str(), authority.substr(colon + 1).c_str(), &hints, &found) == 0) {
      // Tries the addresses in turn until one connects, as a name like localhost may resolve to
      // both ::1 and 127.0.0.1.
      for (addrinfo* ai = found; ai != nullptr && upstream < 0; ai = ai->ai_next) {
        upstream = socket(ai->ai_family, SOCK_STREAM, 0);
        if (connect(upstream, ai->ai_addr, ai->ai_addrlen) != 0) {
          close(upstream);
          upstream = -1;
        }
      }
      freeaddrinfo(found);
    }
  }
  const std::string answer = upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                           : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
  // A refused tunnel also ends here, after its 502 has been sent.
  if (write(client, answer.data(), answer.size()) < 0 || upstream < 0) {
    if (upstream >= 0) close(upstream);
    close(client);
    return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[16384];
  bool open = true;
  while (!stop_ && open) {
    if (poll(fds, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      // Hang-ups and errors go on to read as well, whose result of 0 or less then ends the loop.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // 1 - i is the other socket: what comes from the client (0) goes to upstream (1) and back.
      // The first end of stream, error or short write ends both directions.
      open = n > 0 && write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n)) == n;
    }
  }
  close(upstream);
  close(client);
}

}  // namespace testsupport
