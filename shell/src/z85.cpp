/*
 * Encodes bytes as Z85 text, four at a time; a length that is not a multiple of four gives no
 * result, and empty input gives an empty string.
 */
#include "src/z85.hpp"

namespace kavix {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    char group[5];
    // Remainders come out lowest digit first, so the group is filled from its end.
    for (int d = 4; d >= 0; --d) {
      group[d] = alphabet[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace kavix
