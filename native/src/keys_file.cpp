/*
 * Loads and saves a JSON keys document, leaving its fields to the caller's `read`.
 */
#include "native/keys_file.hpp"

#include "native/files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavix::native {

bool read_keys_file(const std::filesystem::path& file, const std::function<void(const nlohmann::json&)>& read) {
  if (!std::filesystem::exists(file)) return false;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  try {
    const auto doc = nlohmann::json::parse(text.str());
    if (!doc.is_object()) throw std::invalid_argument("not an object");
    read(doc);
  } catch (const std::exception&) {
    // Parse errors, a document that is no object and whatever standard exception `read` throws end
    // in this one message; the original reason is not passed on.
    throw std::runtime_error("the keys file " + file.string() + " is not valid");
  }
  ::chmod(file.c_str(), 0600);
  return true;
}

void write_keys_file(const std::filesystem::path& file, const nlohmann::json& doc) {
  write_private(file, doc.dump(2) + "\n");
}

}  // namespace kavix::native
