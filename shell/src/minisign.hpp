// Minisign signatures: Ed25519 over the file ("Ed") or over its BLAKE2b-512 digest ("ED"), plus the
// global signature over the signature and its trusted comment.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavix {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// A public-key file's text (comment line, key line).
std::optional<MinisignKey> parse_minisign_key_file(std::string_view text);
// The configured form: standard base64 of the public-key file's text.
std::optional<MinisignKey> parse_minisign_key_config(std::string_view base64);

// True when `signature_file` (the .minisig text) is a valid signature of `data` by `key`;
// otherwise false with the reason in `error`.
bool minisign_verify(const MinisignKey& key, std::span<const std::uint8_t> data, std::string_view signature_file,
                     std::string& error);

std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kavix
