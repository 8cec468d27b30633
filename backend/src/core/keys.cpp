/*
 * Makes the token secret with its anon and service keys, or loads all three from the keys file,
 * which is written when it was not found or its url differs.
 */
#include "keys.hpp"

#include "ids.hpp"
#include "jwt.hpp"

#include "native/hex.hpp"
#include "native/keys_file.hpp"

#include <stdexcept>

namespace kavix::backend {

Keys make_keys() {
  Keys k;
  k.jwt_secret = native::random_hex(32);
  const auto iat = now_seconds();
  const auto exp = iat + 10ll * 365 * 24 * 3600;
  // Neither key has a sub, which jwt::verify_with demands only of authenticated tokens.
  k.anon_key = jwt::sign_with(k.jwt_secret, {{"iss", "kavix"}, {"role", "anon"}, {"iat", iat}, {"exp", exp}});
  k.service_key =
      jwt::sign_with(k.jwt_secret, {{"iss", "kavix"}, {"role", "service_role"}, {"iat", iat}, {"exp", exp}});
  return k;
}

Keys load_or_create_keys(const std::filesystem::path& file, const std::string& url) {
  Keys k;
  std::string written_url;
  const bool found = native::read_keys_file(file, [&](const Json& doc) {
    k.jwt_secret = doc.at("jwt_secret").get<std::string>();
    k.anon_key = doc.at("anon_key").get<std::string>();
    k.service_key = doc.at("service_key").get<std::string>();
    if (k.jwt_secret.size() < 32) throw std::invalid_argument("short secret");
    written_url = doc.value("url", "");
  });
  if (!found) k = make_keys();
  // A changed url rewrites the file with the keys just read, so tokens signed earlier still
  // verify. A file without a url counts as having an empty one.
  if (found && written_url == url) return k;
  native::write_keys_file(
      file, Json{{"url", url}, {"anon_key", k.anon_key}, {"service_key", k.service_key}, {"jwt_secret", k.jwt_secret}});
  return k;
}

}  // namespace kavix::backend
