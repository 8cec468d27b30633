// Links: signed links that open one object without credentials for a while, public links of
// public buckets, and signed uploads (a link that lets its holder write one object as the user who
// asked for it, under that user's rules at the time of writing).
#include "../core/ids.hpp"
#include "../core/jwt.hpp"
#include "buckets.hpp"
#include "errors.hpp"
#include "list.hpp"
#include "path.hpp"
#include "request.hpp"
#include "state.hpp"
#include "token.hpp"

#include <boost/beast/core/string.hpp>

#include <set>

namespace kavix::backend::storage {

namespace {

// A fraction is cut by the final cast, so 90.7 gives 90 seconds, while 0.5 is refused because the
// range check runs on the uncut value.
std::int64_t expires_in(const Json& body) {
  auto it = body.find("expiresIn");
  if (it == body.end() || !it->is_number()) throw bad_request("expiresIn debe ser un número de segundos.");
  double v = it->get<double>();
  // Written as a negation so that a NaN would fail too. The bounds are tested while the value is
  // still a double, so 1e300 is refused before a cast whose result would be undefined.
  if (!(v >= 1) || v > static_cast<double>(kMaxSignedSeconds))
    throw bad_request("expiresIn debe estar entre 1 y " + std::to_string(kMaxSignedSeconds) + " segundos.");
  return static_cast<std::int64_t>(v);
}

// The token is made for this bucket and name, the same pair signed_download hands to its check. It
// also carries the signer's id, or an empty string when owner_of gives none, which is the form
// signer_claims reads back.
std::string signed_url(const App& app, const Claims& claims, const std::string& bucket, const std::string& name,
                       std::int64_t seconds) {
  return "/object/sign/" + bucket + "/" + name + "?token=" +
         object_token(app.keys.jwt_secret, bucket, name, seconds, now_seconds(), owner_of(claims).value_or(""));
}

// The claims a link is checked with when it is used: its signer's, or the service role's.
Claims signer_claims(const std::string& signer) {
  // An empty signer keeps the service claims as they are. Otherwise role, sub and raw are replaced
  // together, so the parsed fields and the raw claims describe the same user.
  Claims as = service_claims();
  if (!signer.empty()) {
    as.role = Role::authenticated;
    as.sub = signer;
    as.raw = {{"sub", signer}, {"role", "authenticated"}};
  }
  return as;
}

}  // namespace

Response sign_one(App& app, const Request& req, const Claims& claims, const std::string& bucket,
                  const std::string& name) {
  const auto seconds = expires_in(json_body(req));
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The lookup runs under the caller's claims, so an object hidden by the row rules gives the same
  // answer as one that does not exist, and no link is made.
  if (!find_object(tx, bucket, name)) throw not_found();
  tx.commit();
  return json_response(http::status::ok, {{"signedURL", signed_url(app, claims, bucket, name, seconds)}},
                       req.version());
}

Response sign_many(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  const Json body = json_body(req);
  const auto seconds = expires_in(body);
  auto paths = body.find("paths");
  if (paths == body.end() || !paths->is_array()) throw bad_request("paths debe ser una lista de rutas.");
  // Exactly kListMaxLimit (1000) paths are accepted; 1001 are refused.
  if (paths->size() > kListMaxLimit) throw bad_request("Demasiadas rutas en una sola petición.");
  Json valid = Json::array();
  for (const auto& p : *paths) {
    if (!p.is_string()) throw bad_request("Cada ruta debe ser texto.");
    // A path that is no valid object name is left out of the query but not refused: it gets an
    // error entry in the answer below.
    if (auto n = normalise_name(p.get<std::string>())) valid.push_back(*n);
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The whole list travels as one JSON parameter, so the statement stays the same for any number
  // of paths. An empty list matches no row.
  auto r = tx.exec(
      "select name from storage.objects where bucket_id = $1 "
      "and name in (select jsonb_array_elements_text($2::jsonb))",
      {bucket, valid.dump()});
  tx.commit();
  std::set<std::string> found;
  for (int i = 0; i < r.rows(); ++i) found.insert(r.get(i, 0));
  Json out = Json::array();
  // Walks the request's list, not the query's rows, so the answer keeps the order and the repeats:
  // asking for a, b, a gives three entries. A path that was not found fails alone, and the others
  // still get their links.
  for (const auto& p : *paths) {
    const std::string path = p.get<std::string>();
    if (found.count(path)) {
      out.push_back(
          {{"error", nullptr}, {"path", path}, {"signedURL", signed_url(app, claims, bucket, path, seconds)}});
    } else {
      out.push_back({{"error", "Either the object does not exist or you do not have access to it"},
                     {"path", path},
                     {"signedURL", nullptr}});
    }
  }
  return json_response(http::status::ok, out, req.version());
}

Response signed_download(App& app, const Request& req, std::string_view rest, BodyStreams* streams) {
  // Bucket and name come from the URL and are checked against the token, so a token signed for one
  // object does not open another.
  auto [bucket, name] = bucket_and_name(rest);
  auto token = query_param(req, "token");
  if (!token || token->empty()) throw bad_link("Falta el token del enlace.");
  std::string signer;
  try {
    signer = check_object_token(app.keys.jwt_secret, *token, bucket, name, now_seconds());
  } catch (const TokenError& e) {
    throw bad_link(e.what());
  }
  auto lease = app.pool->lease();
  std::optional<Found> f;
  {
    // The token stands in for credentials here, so the lookup uses the service claims. The inner
    // block ends this transaction before the signer's transaction opens on the same connection.
    db::Transaction tx(*lease, service_claims(), true);
    f = find_object(tx, bucket, name);
    tx.commit();
  }
  if (!f) throw not_found();
  // A company file's link lasts only while the file is out of the trash and its signer may still
  // read it, whatever the link's own expiry says.
  if (bucket == "org-files") {
    db::Transaction tx(*lease, signer_claims(signer), true);
    const bool valid = tx.exec("select storage.org_file_link_valid($1)", {name}).get(0, 0) == "t";
    tx.commit();
    if (!valid) throw not_found();
  }
  return serve(app, req, bucket, name, *f, query_param(req, "download"), streams);
}

Response public_download(App& app, const Request& req, std::string_view rest, BodyStreams* streams) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, service_claims(), true);
  auto b = load_bucket(tx, bucket);
  // A missing bucket and a private one give the same answer, so a caller cannot learn from it that
  // a private bucket exists.
  if (!b || !b->is_public) throw not_found();
  auto f = find_object(tx, bucket, name);
  if (!f) throw not_found();
  tx.commit();
  return serve(app, req, bucket, name, *f, query_param(req, "download"), streams);
}

// ---------------------------------------------------------------------------------------------
// Signed uploads.

Response sign_upload(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  // The owner put in the token becomes the writer's identity, and an empty owner turns into the
  // service role in signer_claims. Anonymous callers are therefore stopped before a token is
  // built.
  if (claims.role == Role::anon)
    throw StorageError(http::status::forbidden, "AccessDenied", "Unauthorized", "Inicia sesión para subir archivos.");
  // The choice to overwrite is fixed in the token when the link is made. signed_upload takes it
  // from the grant and ignores any x-upsert header sent with the bytes.
  const bool upsert = boost::beast::iequals(header(req, "x-upsert"), "true");
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  require_bucket(tx, bucket);
  // Only a link the caller could use right now is made; the write checks the rules again.
  if (claims.role != Role::service_role &&
      tx.exec("select storage.object_writable($1, $2)", {bucket, name}).get(0, 0) != "t")
    throw StorageError(http::status::forbidden, "AccessDenied", "Unauthorized",
                       "No puedes subir un archivo a esa ruta.");
  tx.commit();
  const std::string token = upload_token(app.keys.jwt_secret, bucket, name, owner_of(claims).value_or(""), upsert,
                                         kUploadLinkSeconds, now_seconds());
  return json_response(http::status::ok,
                       {{"url", "/object/upload/sign/" + bucket + "/" + name + "?token=" + token}, {"token", token}},
                       req.version());
}

Response signed_upload(App& app, const Request& req, std::string_view rest, BodyStreams* streams) {
  auto [bucket, name] = bucket_and_name(rest);
  auto token = query_param(req, "token");
  if (!token || token->empty()) throw bad_link("Falta el token del enlace.");
  UploadGrant grant;
  try {
    grant = check_upload_token(app.keys.jwt_secret, *token, bucket, name, now_seconds());
  } catch (const TokenError& e) {
    throw bad_link(e.what());
  }
  // The write runs as the user who asked for the link, under that user's rules now.
  return upload(app, req, signer_claims(grant.owner), bucket, name, false, grant.upsert, streams);
}

}  // namespace kavix::backend::storage
