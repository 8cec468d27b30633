#include "token.hpp"

#include "../core/jwt.hpp"

namespace kavix::backend::storage {

std::string object_token(std::string_view secret, std::string_view bucket, std::string_view name,
                         std::int64_t expires_in, std::int64_t now) {
  // The role claim lets the token pass the common verification; it grants nothing beyond the
  // public key's own rights.
  const Json claims = {{"url", std::string(bucket) + "/" + std::string(name)},
                       {"bucket", std::string(bucket)},
                       {"name", std::string(name)},
                       {"iat", now},
                       {"exp", now + expires_in},
                       {"role", "anon"}};
  return jwt::sign_with(secret, claims);
}

void check_object_token(std::string_view secret, std::string_view token, std::string_view bucket,
                        std::string_view name, std::int64_t now) {
  Claims c;
  try {
    c = jwt::verify_with(secret, token, now);
  } catch (const jwt::AuthError& e) {
    const std::string m = e.what();
    throw TokenError(m == "JWT expired" ? "El enlace ha caducado." : "El enlace no es válido.", m == "JWT expired");
  }
  // Bucket and name are compared apart: "a/b" + "c" is not "a" + "b/c".
  const auto b = c.raw.find("bucket"), n = c.raw.find("name");
  if (b == c.raw.end() || n == c.raw.end() || !b->is_string() || !n->is_string() || *b != bucket || *n != name) {
    throw TokenError("El enlace firmado no corresponde a este objeto.", false);
  }
}

}  // namespace kavix::backend::storage
