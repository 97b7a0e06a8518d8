// SSH key pairs made the way the service makes them: OpenSSH public key line,
// SHA256 fingerprint, PEM private key.
#pragma once

#include <optional>
#include <string>

namespace standin {

struct KeyPair {
  std::string public_key;   // "ssh-ed25519 AAAA... comment"
  std::string fingerprint;  // "SHA256:..."
  std::string private_pem;  // PKCS#8 PEM
};

// type "rsa" (bits 2048, 3072 or 4096) or "ed25519"; nullopt with `error` set otherwise.
std::optional<KeyPair> GenerateKeyPair(const std::string& type, int bits, const std::string& comment,
                                       std::string& error);

}  // namespace standin
