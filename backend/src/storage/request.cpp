/*
 * Turns raw request parts into checked values for the storage handlers and builds small answers
 * they share. The checkers throw on bad input, so a value that is returned has passed its checks.
 * bucket_and_name splits a path and hands the halves to checked_bucket and checked_name, which
 * decode before they validate.
 */
#include "request.hpp"

#include "errors.hpp"
#include "path.hpp"

namespace kavix::backend::storage {

Json json_body(const Request& req) {
  auto j = backend::json_body(req);
  if (!j) throw bad_request("El cuerpo no es JSON válido.");
  if (!j->is_object()) throw bad_request("El cuerpo debe ser un objeto JSON.");
  return *j;
}

std::string string_field(const Json& body, const char* key, bool required) {
  auto it = body.find(key);
  // JSON null counts as absent, so an optional field gives the same empty string for null, missing
  // and "".
  if (it == body.end() || it->is_null()) {
    if (required) throw bad_request(std::string("Falta el campo ") + key + ".");
    return {};
  }
  if (!it->is_string()) throw bad_request(std::string("El campo ") + key + " debe ser texto.");
  return it->get<std::string>();
}

std::string checked_bucket(std::string_view raw) {
  auto d = percent_decode(raw);
  if (!d || !valid_bucket_id(*d)) throw no_bucket();
  return *d;
}

std::string checked_name(std::string_view raw, bool decode) {
  // Pass decode as false for a name that is already plain, or a literal "%41" in it would become
  // "A".
  std::optional<std::string> d = decode ? percent_decode(raw) : std::optional<std::string>(std::string(raw));
  if (!d) throw bad_request("La ruta del objeto está mal codificada.");
  auto n = normalise_name(*d);
  if (!n) throw bad_request("La ruta del objeto no es válida.");
  return *n;
}

std::pair<std::string, std::string> bucket_and_name(std::string_view rest, bool name_optional) {
  auto slash = rest.find('/');
  // Splitting comes before decoding: an escaped slash in the bucket part is refused, while one in
  // the name becomes a segment separator.
  std::string bucket = checked_bucket(rest.substr(0, slash));
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    if (name_optional) return {bucket, {}};
    throw bad_request("Falta la ruta del objeto.");
  }
  return {bucket, checked_name(rest.substr(slash + 1), true)};
}

Response json_text(const Request& req, std::string body) {
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response message(const Request& req, const char* text) {
  return json_response(http::status::ok, {{"message", text}}, req.version());
}

bool take(std::string_view& path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return false;
  path.remove_prefix(prefix.size());
  return true;
}

Claims service_claims() {
  Claims c;
  c.role = Role::service_role;
  c.raw = {{"role", "service_role"}};
  return c;
}

std::optional<std::string> owner_of(const Claims& claims) {
  // The role is tested too, so service claims that carry a sub still record no owner.
  if (claims.role == Role::service_role || !claims.sub) return std::nullopt;
  return *claims.sub;
}

}  // namespace kavix::backend::storage
