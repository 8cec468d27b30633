// The media keys file: the API key and secret that access tokens are signed with, made at the
// first start and readable only by its owner. Its format is described in media/README.md.
#pragma once

#include "native/hex.hpp"

#include <filesystem>
#include <string>

namespace kavix::media {

struct MediaKeys {
  std::string api_key;
  std::string api_secret;
  std::string url;  // where clients reach the server, e.g. ws://127.0.0.1:54320
};

// Reads the file, or makes new keys and writes it (mode 0600) when it is missing; the address in
// the file follows `url`. Throws std::runtime_error when the file is unreadable or malformed.
MediaKeys load_or_create_keys(const std::filesystem::path& file, const std::string& url);

using native::random_hex;

}  // namespace kavix::media
