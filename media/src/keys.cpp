/*
 * Keeps the API key and secret on disk. Loading either validates the existing JSON file or makes
 * new random keys, and the file is rewritten only when the address stored in it differs from the
 * one passed in. The write goes through a temporary file and a rename, so a failed write throws
 * and leaves the previous file in place.
 */
#include "keys.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavix::media {

// Two digits per byte, high half first: byte 0xAF becomes "af", so 8 bytes give 16 characters.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random source");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : raw) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

namespace {
// Written next to the target and renamed, so no reader sees half a file; mode 0600 from the start.
void write_private(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const auto tmp = file.string() + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL refuses a name that exists again after the unlink, so mode 0600 applies to a file
  // created here.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("no se puede escribir " + tmp);
  std::size_t off = 0;
  // One write may take fewer bytes than asked; the loop goes on from `off`.
  while (off < text.size()) {
    const auto n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("no se puede escribir " + tmp);
    }
    off += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  std::filesystem::rename(tmp, file);
}
}  // namespace

MediaKeys load_or_create_keys(const std::filesystem::path& file, const std::string& url) {
  MediaKeys k;
  std::string written_url;
  if (std::filesystem::exists(file)) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
      const auto doc = nlohmann::json::parse(ss.str());
      k.api_key = doc.at("api_key").get<std::string>();
      k.api_secret = doc.at("api_secret").get<std::string>();
      written_url = doc.value("url", "");
    } catch (const std::exception&) {
      throw std::runtime_error("el archivo de claves " + file.string() + " no es válido");
    }
    // Generated secrets have 64 characters; a file is accepted from 32 up.
    if (k.api_key.empty() || k.api_secret.size() < 32) {
      throw std::runtime_error("el archivo de claves " + file.string() + " no es válido");
    }
    ::chmod(file.c_str(), 0600);
  } else {
    k.api_key = "API" + random_hex(8);
    k.api_secret = random_hex(32);
  }
  k.url = url;
  if (written_url == url) return k;
  write_private(file,
                nlohmann::json{{"url", k.url}, {"api_key", k.api_key}, {"api_secret", k.api_secret}}.dump(2) + "\n");
  return k;
}

}  // namespace kavix::media
