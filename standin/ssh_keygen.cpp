/*
 * Makes an SSH key pair in memory with OpenSSL and turns it into text. The public half is packed
 * into one binary blob of length-prefixed fields, and both the public key line and the SHA-256
 * fingerprint are computed from that blob, so they describe the same key. The private half is
 * written from the same key object. A failure gives nullopt with the error text set.
 */
#include "standin/ssh_keygen.h"

#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

namespace standin {
namespace {

using Bytes = std::vector<unsigned char>;

// Appends an SSH string: a four-byte big-endian length, then the bytes. The 11 characters of
// ssh-ed25519 are preceded by 00 00 00 0b.
void PutString(Bytes& out, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(n >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

void PutString(Bytes& out, const std::string& text) { PutString(out, Bytes(text.begin(), text.end())); }

// SSH mpint: big-endian magnitude with a leading zero when the top bit is set.
Bytes Mpint(const BIGNUM* bn) {
  Bytes raw(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, raw.data());
  // An mpint is signed, so a set top bit would read as negative: the modulus of a 2048-bit key
  // grows from 256 to 257 bytes.
  if (!raw.empty() && (raw[0] & 0x80) != 0) raw.insert(raw.begin(), 0);
  return raw;
}

std::string Base64(const Bytes& data, bool pad) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes: 45
  // for a 32-byte digest. The resize drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  if (!pad) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

std::string PrivatePem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase, so the PEM is unencrypted. The empty string tells the caller of a
  // failure.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

std::optional<KeyPair> GenerateKeyPair(const std::string& type, int bits, const std::string& comment,
                                       std::string& error) {
  using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  Bytes blob;
  std::string algo;
  KeyPtr key(nullptr, EVP_PKEY_free);
  if (type == "ed25519") {
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
      error = "key generation failed";
      return std::nullopt;
    }
    Bytes pub(32);
    size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1) {
      error = "key generation failed";
      return std::nullopt;
    }
    pub.resize(len);
    algo = "ssh-ed25519";
    PutString(blob, algo);
    PutString(blob, pub);
  } else if (type == "rsa") {
    if (bits != 2048 && bits != 3072 && bits != 4096) {
      error = "bits must be 2048, 3072 or 4096";
      return std::nullopt;
    }
    key.reset(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) {
      error = "key generation failed";
      return std::nullopt;
    }
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // Each call that succeeds allocates a number to be freed here. BN_free accepts null, so one
    // branch covers a failure of either.
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
        EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
      BN_free(n);
      BN_free(e);
      error = "key generation failed";
      return std::nullopt;
    }
    algo = "ssh-rsa";
    PutString(blob, algo);
    // The ssh-rsa format puts the exponent before the modulus.
    PutString(blob, Mpint(e));
    PutString(blob, Mpint(n));
    BN_free(n);
    BN_free(e);
  } else {
    error = "type must be rsa or ed25519";
    return std::nullopt;
  }

  KeyPair out;
  out.public_key = algo + " " + Base64(blob, true);
  if (!comment.empty()) out.public_key += " " + comment;
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(blob.data(), blob.size(), digest.data());
  out.fingerprint = "SHA256:" + Base64(digest, false);
  out.private_pem = PrivatePem(key.get());
  if (out.private_pem.empty()) {
    error = "key encoding failed";
    return std::nullopt;
  }
  return out;
}

}  // namespace standin
