// The certificate is made with mbedTLS rather than OpenSSL: it is made before
// the handshake line, at the very start of the process, and OpenSSL 3's first
// use of a key, a digest or its random generator sets up its providers and
// name maps (several milliseconds and megabytes of the binary paged in).
// mbedTLS needs no set-up; OpenSSL reads the result after the line.
#include "internal/tfplugin/tls_certificate.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include <mbedtls/asn1write.h>
#include <mbedtls/base64.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/x509_crt.h>

namespace tfplugin::internal {
namespace {

// Long enough that no run of a plugin outlives it.
constexpr std::chrono::seconds kValidity{30L * 365 * 24 * 60 * 60};
// Valid a little before now, so that a host clock slightly behind accepts it.
constexpr std::chrono::seconds kBackdate{30};
// Room for any of the certificates and keys made here (P-521: about 700 bytes).
constexpr std::size_t kDerRoom = 4096;

// PEM markers: searched for as they are when reading, written one a line.
constexpr char kCertBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kCertEnd[] = "-----END CERTIFICATE-----";
constexpr char kCertBeginLine[] = "-----BEGIN CERTIFICATE-----\n";
constexpr char kCertEndLine[] = "-----END CERTIFICATE-----\n";

// The kernel's generator, as for any key; blocks only before it is seeded at boot.
int SystemRandom(void*, unsigned char* out, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::getrandom(out, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return MBEDTLS_ERR_ERROR_GENERIC_ERROR;
    }
    out += n;
    len -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string Failed(const char* what, int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// X.509 time as mbedTLS takes it: YYYYMMDDhhmmss, UTC. Plain arithmetic: the
// C library's time functions may read TZ, and the certificate is made before
// the C library has set up the environment (see early_handshake.cpp).
bool TimeText(std::chrono::system_clock::time_point t, char (&out)[15]) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  return std::snprintf(out, sizeof out, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                       static_cast<int>(time.seconds().count())) == 14;
}

// The DER of the extended key usage and subject alternative name extensions,
// which this version of mbedTLS has no setters for. The writer works from the
// end of `buf` backwards; `len` is the length written.
struct DerWriter {
  unsigned char buf[128];
  unsigned char* p = buf + sizeof buf;
  std::size_t len = 0;
  bool ok = true;
  void Add(int n) {
    if (n < 0)
      ok = false;
    else
      len += static_cast<std::size_t>(n);
  }
  void Wrap(unsigned char tag) {
    Add(mbedtls_asn1_write_len(&p, buf, len));
    Add(mbedtls_asn1_write_tag(&p, buf, tag));
  }
};

int AddExtendedKeyUsage(mbedtls_x509write_cert& crt) {
  DerWriter w;
  // Written last to first: clientAuth, serverAuth.
  w.Add(mbedtls_asn1_write_oid(&w.p, w.buf, MBEDTLS_OID_SERVER_AUTH, MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH)));
  w.Add(mbedtls_asn1_write_oid(&w.p, w.buf, MBEDTLS_OID_CLIENT_AUTH, MBEDTLS_OID_SIZE(MBEDTLS_OID_CLIENT_AUTH)));
  w.Wrap(MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
  if (!w.ok) return MBEDTLS_ERR_ASN1_BUF_TOO_SMALL;
  return mbedtls_x509write_crt_set_extension(&crt, MBEDTLS_OID_EXTENDED_KEY_USAGE,
                                             MBEDTLS_OID_SIZE(MBEDTLS_OID_EXTENDED_KEY_USAGE), 0, w.p, w.len);
}

int AddDnsName(mbedtls_x509write_cert& crt, const std::string& name) {
  DerWriter w;
  if (name.size() > 64) return MBEDTLS_ERR_ASN1_BUF_TOO_SMALL;
  w.Add(mbedtls_asn1_write_raw_buffer(&w.p, w.buf, reinterpret_cast<const unsigned char*>(name.data()), name.size()));
  w.Wrap(MBEDTLS_ASN1_CONTEXT_SPECIFIC | 2);  // dNSName
  w.Wrap(MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
  if (!w.ok) return MBEDTLS_ERR_ASN1_BUF_TOO_SMALL;
  return mbedtls_x509write_crt_set_extension(&crt, MBEDTLS_OID_SUBJECT_ALT_NAME,
                                             MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0, w.p, w.len);
}

std::string Pem(const char* begin, const char* end, const unsigned char* der, std::size_t len) {
  std::vector<unsigned char> text(2 * len + 200);
  std::size_t written = 0;
  if (mbedtls_pem_write_buffer(begin, end, der, len, text.data(), text.size(), &written) != 0 || written == 0) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(text.data()), written - 1);  // without the final NUL
}

// Everything mbedTLS allocates for one certificate, freed however it ends.
struct Parts {
  mbedtls_pk_context key;     // the public key and the key file are written from it
  mbedtls_pk_context signer;  // the same key, as an ECDSA key
  mbedtls_x509write_cert crt;
  mbedtls_mpi serial;
  Parts() {
    mbedtls_pk_init(&key);
    mbedtls_pk_init(&signer);
    mbedtls_x509write_crt_init(&crt);
    mbedtls_mpi_init(&serial);
  }
  ~Parts() {
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&crt);
    mbedtls_pk_free(&signer);
    mbedtls_pk_free(&key);
  }
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
};

// Certificates may carry extensions this parser does not know, critical or
// not: whether they are acceptable is for the TLS layer to judge.
int AcceptAnyExtension(void*, const mbedtls_x509_crt*, const mbedtls_x509_buf*, int, const unsigned char*,
                       const unsigned char*) {
  return 0;
}

}  // namespace

std::string GenerateCertificate(Curve curve, Certificate& out) {
  const mbedtls_ecp_group_id group = curve == Curve::kP256   ? MBEDTLS_ECP_DP_SECP256R1
                                     : curve == Curve::kP384 ? MBEDTLS_ECP_DP_SECP384R1
                                                             : MBEDTLS_ECP_DP_SECP521R1;
  const mbedtls_md_type_t digest = curve == Curve::kP256   ? MBEDTLS_MD_SHA256
                                   : curve == Curve::kP384 ? MBEDTLS_MD_SHA384
                                                           : MBEDTLS_MD_SHA512;
  // The key is made in the ECDSA context that signs: its group keeps the
  // table of multiples of the base point that making the key computed, which
  // signing needs again (most of the work of each). The EC context that the
  // certificate's public key and the key file are written from gets a copy.
  Parts parts;
  int rc = mbedtls_pk_setup(&parts.signer, mbedtls_pk_info_from_type(MBEDTLS_PK_ECDSA));
  if (rc == 0) rc = mbedtls_ecp_gen_key(group, mbedtls_pk_ec(parts.signer), SystemRandom, nullptr);
  if (rc == 0) rc = mbedtls_pk_setup(&parts.key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
  if (rc == 0) {
    mbedtls_ecp_keypair* copy = mbedtls_pk_ec(parts.key);
    const mbedtls_ecp_keypair* made = mbedtls_pk_ec(parts.signer);
    rc = mbedtls_ecp_group_load(&copy->grp, group);
    if (rc == 0) rc = mbedtls_mpi_copy(&copy->d, &made->d);
    if (rc == 0) rc = mbedtls_ecp_copy(&copy->Q, &made->Q);
  }
  if (rc != 0) return Failed("cannot generate the ECDSA key", rc);

  mbedtls_x509write_cert& crt = parts.crt;
  mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(&crt, digest);
  mbedtls_x509write_crt_set_subject_key(&crt, &parts.key);
  mbedtls_x509write_crt_set_issuer_key(&crt, &parts.signer);

  // A random positive 128-bit serial number.
  unsigned char serial_bytes[16];
  rc = SystemRandom(nullptr, serial_bytes, sizeof serial_bytes);
  serial_bytes[0] &= 0x7f;
  if (rc == 0) rc = mbedtls_mpi_read_binary(&parts.serial, serial_bytes, sizeof serial_bytes);
  if (rc == 0) rc = mbedtls_x509write_crt_set_serial(&crt, &parts.serial);
  if (rc != 0) return Failed("cannot set the serial number", rc);

  if ((rc = mbedtls_x509write_crt_set_subject_name(&crt, "CN=localhost")) != 0 ||
      (rc = mbedtls_x509write_crt_set_issuer_name(&crt, "CN=localhost")) != 0) {
    return Failed("cannot set the certificate's name", rc);
  }
  const auto now = std::chrono::system_clock::now();
  char not_before[15];
  char not_after[15];
  if (!TimeText(now - kBackdate, not_before) || !TimeText(now + kValidity, not_after) ||
      (rc = mbedtls_x509write_crt_set_validity(&crt, not_before, not_after)) != 0) {
    return Failed("cannot set the validity period", rc);
  }
  // A CA for itself, usable for client and server authentication: the shape
  // of the host's own certificate.
  if ((rc = mbedtls_x509write_crt_set_basic_constraints(&crt, 1, -1)) != 0 ||
      (rc = mbedtls_x509write_crt_set_key_usage(
           &crt, MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_ENCIPHERMENT | MBEDTLS_X509_KU_KEY_AGREEMENT |
                     MBEDTLS_X509_KU_KEY_CERT_SIGN)) != 0 ||
      (rc = AddExtendedKeyUsage(crt)) != 0 || (rc = AddDnsName(crt, "localhost")) != 0 ||
      (rc = mbedtls_x509write_crt_set_subject_key_identifier(&crt)) != 0) {
    return Failed("cannot add the certificate's extensions", rc);
  }

  std::vector<unsigned char> buf(kDerRoom);
  // Both writers put the DER at the end of the buffer.
  rc = mbedtls_x509write_crt_der(&crt, buf.data(), buf.size(), SystemRandom, nullptr);
  if (rc <= 0) return Failed("cannot sign the certificate", rc);
  const std::string cert_der(reinterpret_cast<const char*>(buf.data() + buf.size() - rc), static_cast<std::size_t>(rc));
  rc = mbedtls_pk_write_key_der(&parts.key, buf.data(), buf.size());
  if (rc <= 0) return Failed("cannot write the key", rc);
  const unsigned char* key_der = buf.data() + buf.size() - rc;

  out.cert_pem =
      Pem(kCertBeginLine, kCertEndLine, reinterpret_cast<const unsigned char*>(cert_der.data()), cert_der.size());
  out.key_pem =
      Pem("-----BEGIN EC PRIVATE KEY-----\n", "-----END EC PRIVATE KEY-----\n", key_der, static_cast<std::size_t>(rc));
  mbedtls_platform_zeroize(buf.data(), buf.size());
  if (out.cert_pem.empty() || out.key_pem.empty()) return "cannot write the certificate as PEM";
  out.cert_der = cert_der;
  return "";
}

bool IsCertificatePem(const std::string& pem) {
  const auto* text = reinterpret_cast<const unsigned char*>(pem.c_str());
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  int certificates = 0;
  bool readable = true;
  while (readable) {
    mbedtls_pem_context block;
    mbedtls_pem_init(&block);
    std::size_t used = 0;
    const int rc = mbedtls_pem_read_buffer(&block, kCertBegin, kCertEnd, text, nullptr, 0, &used);
    if (rc == MBEDTLS_ERR_PEM_NO_HEADER_FOOTER_PRESENT) {
      mbedtls_pem_free(&block);
      break;
    }
    readable = rc == 0 && mbedtls_x509_crt_parse_der_with_ext_cb(&chain, block.buf, block.buflen, 1, AcceptAnyExtension,
                                                                 nullptr) == 0;
    mbedtls_pem_free(&block);
    text += used;
    ++certificates;
  }
  mbedtls_x509_crt_free(&chain);
  return readable && certificates > 0;
}

std::string Base64NoPadding(const std::string& bytes) {
  std::vector<unsigned char> buf(4 * ((bytes.size() + 2) / 3) + 1);
  std::size_t n = 0;
  if (mbedtls_base64_encode(buf.data(), buf.size(), &n, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) != 0) {
    return "";
  }
  std::string text(reinterpret_cast<const char*>(buf.data()), n);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace tfplugin::internal
