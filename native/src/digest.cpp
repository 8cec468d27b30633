/*
 * Wraps OpenSSL's one-shot calls and returns digests as raw bytes in a string, zero bytes
 * included.
 */
#include "native/digest.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace kavix::native {

std::string sha256(std::string_view data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  ::SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  // Sized for the largest digest OpenSSL has; `len` receives the real size, 32 here, and cuts the
  // result.
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out.data(), &len)) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

bool same_secret(std::string_view a, std::string_view b) {
  // The size check must come first, as `CRYPTO_memcmp` reads the same number of bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kavix::native
