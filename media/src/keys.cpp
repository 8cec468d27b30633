/*
 * Fills the keys from a callback run on the parsed file, or generates them when none is found,
 * then saves only if the address differs.
 */
#include "keys.hpp"

#include "native/keys_file.hpp"

#include <stdexcept>

namespace kavix::media {

MediaKeys load_or_create_keys(const std::filesystem::path& file, const std::string& url) {
  MediaKeys k;
  std::string written_url;
  const bool found = native::read_keys_file(file, [&](const nlohmann::json& doc) {
    k.api_key = doc.at("api_key").get<std::string>();
    k.api_secret = doc.at("api_secret").get<std::string>();
    if (k.api_key.empty() || k.api_secret.size() < 32) throw std::invalid_argument("short key");
    // A file without an address yields an empty one, so any non-empty url triggers a rewrite below
    // that keeps the keys just read.
    written_url = doc.value("url", "");
  });
  if (!found) {
    k.api_key = "API" + random_hex(8);
    k.api_secret = random_hex(32);
  }
  k.url = url;
  if (written_url == url) return k;
  native::write_keys_file(file, {{"url", k.url}, {"api_key", k.api_key}, {"api_secret", k.api_secret}});
  return k;
}

}  // namespace kavix::media
