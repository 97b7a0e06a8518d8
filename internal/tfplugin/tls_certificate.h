// The self-signed certificate a plugin (or a test host) presents for one run.
#pragma once

#include <string>

namespace tfplugin::internal {

struct Certificate {
  std::string cert_pem;
  std::string key_pem;
  std::string cert_der;
};

enum class Curve { kP256, kP384, kP521 };

// A fresh ECDSA key and a certificate for "localhost" (CN and DNS SAN), a CA,
// usable for client and server authentication, valid from 30 s ago. Returns
// the empty text on success, otherwise what failed.
std::string GenerateCertificate(Curve curve, Certificate& out);

// True when `pem` holds at least one certificate and nothing unreadable.
bool IsCertificatePem(const std::string& pem);

// Standard base64 without the trailing '=' padding, as the handshake line carries it.
std::string Base64NoPadding(const std::string& bytes);

}  // namespace tfplugin::internal
