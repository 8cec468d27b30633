// Bytes as hexadecimal text and fresh random bytes from the system's secure source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavix::native {

// Two lowercase hex digits per byte.
std::string hex(std::string_view bytes);
std::string hex(const unsigned char* bytes, std::size_t size);

// `size` random bytes; throws std::runtime_error when the system has no random source.
std::string random_bytes(std::size_t size);
// `size` random bytes as lowercase hex (twice as many characters).
std::string random_hex(std::size_t size);

}  // namespace kavix::native
