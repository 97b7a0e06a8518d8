/*
 * Starts OpenSSL explicitly, with options that depend on the environment.
 */
#include "internal/tfplugin/crypto_init.h"

#include <cstdint>
#include <cstdlib>

#include <openssl/crypto.h>

namespace tfplugin::internal {

void InitCrypto() {
  std::uint64_t options = 0;
  const char* conf = std::getenv("OPENSSL_CONF");
  // An OPENSSL_CONF that is set but empty counts as unset.
  if (conf == nullptr || *conf == '\0') options |= OPENSSL_INIT_NO_LOAD_CONFIG;
  OPENSSL_init_crypto(options, nullptr);
}

}  // namespace tfplugin::internal
