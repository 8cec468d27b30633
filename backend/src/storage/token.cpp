#include "token.hpp"

#include "../core/jwt.hpp"

namespace kavix::backend::storage {

std::string object_token(std::string_view secret, std::string_view bucket, std::string_view name,
                         std::int64_t expires_in, std::int64_t now, std::string_view signer) {
  // The role claim lets the token pass the common verification; it grants nothing beyond the
  // public key's own rights. The signer is no `sub`: the token must not pass for the user's own.
  Json claims = {{"url", std::string(bucket) + "/" + std::string(name)},
                 {"bucket", std::string(bucket)},
                 {"name", std::string(name)},
                 {"iat", now},
                 {"exp", now + expires_in},
                 {"role", "anon"}};
  if (!signer.empty()) claims["signer"] = std::string(signer);
  return jwt::sign_with(secret, claims);
}

namespace {

// The claims of a link's token for exactly this object, or TokenError.
Json link_claims(std::string_view secret, std::string_view token, std::string_view bucket, std::string_view name,
                 std::int64_t now) {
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
  return c.raw;
}

}  // namespace

std::string check_object_token(std::string_view secret, std::string_view token, std::string_view bucket,
                               std::string_view name, std::int64_t now) {
  const Json c = link_claims(secret, token, bucket, name, now);
  if (c.contains("purpose")) throw TokenError("El enlace no es válido.", false);
  const auto signer = c.find("signer");
  if (signer == c.end()) return {};
  if (!signer->is_string() || signer->get<std::string>().empty()) throw TokenError("El enlace no es válido.", false);
  return signer->get<std::string>();
}

std::string upload_token(std::string_view secret, std::string_view bucket, std::string_view name,
                         std::string_view owner, bool upsert, std::int64_t expires_in, std::int64_t now) {
  // The owner is no `sub`: the token must not pass for the user's own access token.
  const Json claims = {{"url", std::string(bucket) + "/" + std::string(name)},
                       {"bucket", std::string(bucket)},
                       {"name", std::string(name)},
                       {"purpose", "upload"},
                       {"owner", std::string(owner)},
                       {"upsert", upsert},
                       {"iat", now},
                       {"exp", now + expires_in},
                       {"role", "anon"}};
  return jwt::sign_with(secret, claims);
}

UploadGrant check_upload_token(std::string_view secret, std::string_view token, std::string_view bucket,
                               std::string_view name, std::int64_t now) {
  const Json c = link_claims(secret, token, bucket, name, now);
  const auto purpose = c.find("purpose"), owner = c.find("owner"), upsert = c.find("upsert");
  if (purpose == c.end() || *purpose != "upload" || owner == c.end() || !owner->is_string() || upsert == c.end() ||
      !upsert->is_boolean())
    throw TokenError("El enlace no es válido.", false);
  return {owner->get<std::string>(), upsert->get<bool>()};
}

}  // namespace kavix::backend::storage
