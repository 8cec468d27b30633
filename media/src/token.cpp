/*
 * Builds and checks HS256 tokens and turns a valid one into a Grant. verify_token goes from the
 * cheap checks of shape to the signature, and only then to the issuer, the validity times and the
 * grant itself. What a token may be used for is left to check_join and check_admin, which callers
 * run on the Grant afterwards. A refusal is thrown as TokenError, whichever step finds it.
 */
#include "token.hpp"

#include "native/base64url.hpp"
#include "native/digest.hpp"

#include <nlohmann/json.hpp>

namespace kavix::media {

using Json = nlohmann::json;

namespace {

// A missing or non-boolean value counts as false, so these permissions have to be granted
// explicitly.
bool flag(const Json& video, const char* name) {
  const auto it = video.find(name);
  return it != video.end() && it->is_boolean() && it->get<bool>();
}

// A value of another type reads as empty, like a missing one; a numeric "iss", for example, then
// fails the issuer comparison.
std::string text(const Json& doc, const char* name) {
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string base64url_encode(std::string_view bytes) { return native::base64url_encode(bytes); }

std::string base64url_decode(std::string_view text) {
  try {
    // The decoder's own exception is translated, so callers of verify_token have only TokenError
    // to handle for bad characters.
    return native::base64url_decode(text);
  } catch (const std::invalid_argument&) {
    throw TokenError("El permiso de acceso está mal formado");
  }
}

std::string sign_token(std::string_view secret, std::string_view claims_json) {
  // The signature covers the encoded header, the dot and the encoded claims, exactly the text
  // verify_token hashes again.
  const std::string head = base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url_encode(claims_json);
  return head + "." + base64url_encode(native::hmac_sha256(secret, head));
}

Grant verify_token(std::string_view api_key, std::string_view secret, std::string_view token, std::int64_t now) {
  if (token.empty()) throw TokenError("Falta el permiso de acceso");
  // Bounds the work of decoding and parsing, which starts before the signature is known to hold.
  if (token.size() > std::size_t{16} * 1024) throw TokenError("El permiso de acceso está mal formado");
  const auto dot1 = token.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  // Exactly two dots are required. In "aa.bb.cc" dot1 is 2 and dot2 is 5: the signed part is the
  // first 5 characters, the claims are the 2 characters from 3, and the signature starts at 6.
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    throw TokenError("El permiso de acceso está mal formado");
  }
  Json header, claims;
  try {
    header = Json::parse(base64url_decode(token.substr(0, dot1)));
  } catch (const Json::exception&) {
    throw TokenError("El permiso de acceso está mal formado");
  }
  // The algorithm is fixed; the header can only agree with it, never choose another one or none.
  if (!header.is_object() || text(header, "alg") != "HS256") {
    throw TokenError("El permiso de acceso no usa una firma admitida");
  }
  // The claims are read only once the signature holds.
  const std::string want = native::hmac_sha256(secret, token.substr(0, dot2));
  const std::string got = base64url_decode(token.substr(dot2 + 1));
  if (!native::same_secret(got, want)) {
    throw TokenError("La firma del permiso de acceso no es válida");
  }
  try {
    claims = Json::parse(base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1)));
  } catch (const Json::exception&) {
    throw TokenError("El permiso de acceso está mal formado");
  }
  if (!claims.is_object()) throw TokenError("El permiso de acceso está mal formado");
  if (text(claims, "iss") != api_key) throw TokenError("El permiso de acceso es de otro servidor de video");
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) throw TokenError("El permiso de acceso no tiene caducidad");
  // The token ends at the second named by exp: with exp 100 it passes at 99 and is refused at 100.
  // nbf below is inclusive, so with nbf 100 it passes at 100.
  if (exp->get<double>() <= double(now)) throw TokenError("El permiso de acceso caducó");
  if (const auto nbf = claims.find("nbf"); nbf != claims.end()) {
    if (!nbf->is_number()) throw TokenError("El permiso de acceso está mal formado");
    if (nbf->get<double>() > double(now)) throw TokenError("El permiso de acceso todavía no es válido");
  }
  Grant g;
  g.identity = text(claims, "sub");
  g.name = text(claims, "name");
  g.metadata = text(claims, "metadata");
  if (const auto a = claims.find("attributes"); a != claims.end() && a->is_object()) {
    Json attrs = Json::object();
    for (const auto& [k, v] : a->items()) {
      // Entries that are not strings are dropped without refusing the token, so attributes_json is
      // always an object of strings.
      if (v.is_string()) attrs[k] = v;
    }
    g.attributes_json = attrs.dump();
  }
  const auto video = claims.find("video");
  // Without a video object the Grant keeps its defaults, with every permission false.
  if (video != claims.end() && video->is_object()) {
    g.room = text(*video, "room");
    g.room_join = flag(*video, "roomJoin");
    g.room_admin = flag(*video, "roomAdmin");
    g.hidden = flag(*video, "hidden");
    // Publishing, subscribing and data are allowed unless the grant says otherwise.
    auto allowed = [&](const char* name) {
      const auto it = video->find(name);
      // The reverse of flag: here a missing or non-boolean value reads as true.
      return it == video->end() || !it->is_boolean() || it->get<bool>();
    };
    g.can_publish = allowed("canPublish");
    g.can_subscribe = allowed("canSubscribe");
    g.can_publish_data = allowed("canPublishData");
  }
  return g;
}

void check_join(const Grant& g) {
  if (!g.room_join) throw TokenError("El permiso de acceso no permite entrar a la sala");
  if (g.room.empty()) throw TokenError("El permiso de acceso no nombra ninguna sala");
  if (g.identity.empty()) throw TokenError("El permiso de acceso no tiene identidad");
  // The limits count bytes, not characters.
  if (g.identity.size() > 256 || g.room.size() > 256) throw TokenError("El permiso de acceso está mal formado");
}

void check_admin(const Grant& g, std::string_view room) {
  if (!g.room_admin) throw TokenError("El permiso de acceso no permite administrar salas");
  // The names must match exactly, so a token for one room does not administer another.
  if (g.room != room) throw TokenError("El permiso de acceso es para otra sala");
}

}  // namespace kavix::media
