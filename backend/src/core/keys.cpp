/*
 * Turns a JSON file into the signing secret and the two tokens made from it, generating all three
 * when the file does not exist. Loading either returns what the file holds or goes on to write it,
 * which happens for new keys and for a changed address. The three values travel together in one
 * Keys, since tokens signed with one secret do not verify against another.
 */
#include "keys.hpp"

#include "ids.hpp"
#include "jwt.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavix::backend {

namespace {
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random source");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : raw) {
    // High half first: the byte 0x3f becomes "3f", so 32 bytes give 64 characters.
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

// Writes next to the target and renames, so a reader never sees half a file; the file is made
// with mode 0600 from the start.
void write_private(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const auto tmp = file.string() + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL refuses an existing name, so the mode applies to a file created here and not to a
  // leftover with other permissions.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("no se puede escribir " + tmp);
  std::size_t off = 0;
  while (off < text.size()) {
    const auto n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("no se puede escribir " + tmp);
    }
    // A write may take only part of the text; the next one goes on from here.
    off += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  std::filesystem::rename(tmp, file);
}
}  // namespace

Keys make_keys() {
  Keys k;
  k.jwt_secret = random_hex(32);
  const auto iat = now_seconds();
  const auto exp = iat + 10ll * 365 * 24 * 3600;
  k.anon_key = jwt::sign_with(k.jwt_secret, {{"iss", "kavix"}, {"role", "anon"}, {"iat", iat}, {"exp", exp}});
  k.service_key =
      jwt::sign_with(k.jwt_secret, {{"iss", "kavix"}, {"role", "service_role"}, {"iat", iat}, {"exp", exp}});
  return k;
}

Keys load_or_create_keys(const std::filesystem::path& file, const std::string& url) {
  Keys k;
  Json doc;
  if (std::filesystem::exists(file)) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
      doc = Json::parse(ss.str());
      k.jwt_secret = doc.at("jwt_secret").get<std::string>();
      k.anon_key = doc.at("anon_key").get<std::string>();
      k.service_key = doc.at("service_key").get<std::string>();
    } catch (const std::exception&) {
      throw std::runtime_error("el archivo de claves " + file.string() + " no es válido");
    }
    // Counts characters, not random bytes: a secret from make_keys has 64.
    if (k.jwt_secret.size() < 32) throw std::runtime_error("el archivo de claves " + file.string() + " no es válido");
    ::chmod(file.c_str(), 0600);
    // A different address falls through to the write with the same keys, so tokens already handed
    // out still verify.
    if (doc.value("url", "") == url) return k;
  } else {
    k = make_keys();
  }
  write_private(
      file,
      Json{{"url", url}, {"anon_key", k.anon_key}, {"service_key", k.service_key}, {"jwt_secret", k.jwt_secret}}.dump(
          2) +
          "\n");
  return k;
}

}  // namespace kavix::backend
