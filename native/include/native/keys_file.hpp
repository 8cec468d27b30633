// The keys file each server keeps its secrets in: one JSON object, readable by its owner only.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace kavix::native {

// Hands the file's document to `read`, which takes what it needs and throws when something is
// missing or wrong, and makes the file owner-only again. False when there is no file. Throws
// std::runtime_error naming the file when it is not a JSON object or `read` refuses it.
bool read_keys_file(const std::filesystem::path& file, const std::function<void(const nlohmann::json&)>& read);

// Writes the document as the keys file (mode 0600, whole or not at all).
void write_keys_file(const std::filesystem::path& file, const nlohmann::json& doc);

}  // namespace kavix::native
