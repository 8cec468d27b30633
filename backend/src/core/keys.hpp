// The keys file: the token secret and the two public keys made from it, readable only by its owner.
#pragma once

#include "app.hpp"

#include <filesystem>
#include <string>

namespace kavix::backend {

// Reads the keys file, or makes new keys and writes it (mode 0600) when it is missing. The
// address in the file follows `url`. Throws std::runtime_error when the file is unreadable.
Keys load_or_create_keys(const std::filesystem::path& file, const std::string& url);

// A fresh random secret (256 bits, hex) and the anon and service keys signed with it.
Keys make_keys();

}  // namespace kavix::backend
