/*
 * Formats bytes as hex digits and draws random bytes from OpenSSL.
 */
#include "native/hex.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace kavix::native {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first: 0xa0 gives `a`, then `0`.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string hex(std::string_view bytes) {
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string random_bytes(std::size_t size) {
  std::string raw(size, '\0');
  // `RAND_bytes` returns 1 only on success; with any other result the buffer must not be used as
  // random.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(size)) != 1) {
    throw std::runtime_error("no random source");
  }
  return raw;
}

std::string random_hex(std::size_t size) { return hex(random_bytes(size)); }

}  // namespace kavix::native
