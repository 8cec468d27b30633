#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kavix {

// Z85 (ZeroMQ RFC 32): each 4 bytes, read big-endian, become 5 characters. Nothing when the length
// is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace kavix
