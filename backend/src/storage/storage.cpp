// The storage service at /storage/v1: buckets and their objects. Every statement over
// storage.objects runs in a transaction under the caller's role, so the row rules decide what each
// caller may read, add, replace and remove. Signed links are checked here and then read with the
// service role, since whoever holds a valid link may read that one object.
#include "../core/app.hpp"
#include "../core/jwt.hpp"
#include "../core/log.hpp"
#include "../core/request.hpp"
#include "../core/text.hpp"
#include "files.hpp"
#include "list.hpp"
#include "path.hpp"
#include "token.hpp"
#include "upload.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <charconv>
#include <set>

namespace kavix::backend::storage {

// Reached through app.storage, which init fills before it sweeps. Handlers keep bytes here under a
// bucket and a version, never under the object's name, so a rename inside one bucket leaves the
// file alone.
struct State {
  FileStore files;
};

namespace {

// An error the client sees, in the storage error shape.
// A 200 answer whose body is JSON text the database already built.
Response json_text(const Request& req, std::string body) {
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
  // Comes after the body is set, because Beast derives Content-Length from the body as it stands
  // at this call.
  res.prepare_payload();
  return res;
}

// Thrown from any depth below route and turned into an answer by handle. The message passed to
// runtime_error is the text the client reads, while code and error are the fixed words that go
// beside it.
struct StorageError : std::runtime_error {
  http::status status;
  std::string code, error;
  StorageError(http::status s, std::string c, std::string e, const std::string& message)
      : std::runtime_error(message), status(s), code(std::move(c)), error(std::move(e)) {}
};

// The status goes out twice, as the HTTP status and as text inside the body, so a 404 carries
// "statusCode": "404" as a string and not as a number.
Response error_response(http::status status, const std::string& code, const std::string& error,
                        const std::string& message, unsigned version) {
  return json_response(status,
                       {{"statusCode", std::to_string(static_cast<unsigned>(status))},
                        {"code", code},
                        {"error", error},
                        {"message", message}},
                       version);
}

// Missing objects and objects hidden by the row rules get this same answer, so a caller cannot
// learn from it that a hidden object exists.
StorageError not_found() {
  return {http::status::not_found, "NoSuchKey", "not_found", "El archivo no existe o no tienes acceso a él."};
}
StorageError no_bucket() {
  return {http::status::not_found, "NoSuchBucket", "Bucket not found", "El contenedor de archivos no existe."};
}
StorageError bad_request(const std::string& m) { return {http::status::bad_request, "InvalidRequest", "Bad Request", m}; }

// PostgreSQL's own text reaches the client; the status says what kind of refusal it is.
StorageError from_db(const db::Error& e) {
  if (e.sqlstate == "42501")
    return {http::status::forbidden, "AccessDenied", "Unauthorized", e.message};
  // Has to be tested before the class check below: 23505 also starts with "23" and would otherwise
  // be answered as 400 instead of 409.
  if (e.sqlstate == "23505")
    return {http::status::conflict, "Duplicate", "Duplicate", e.message};
  // SQLSTATE classes 22 (bad data) and 23 (broken constraint) come from what the caller sent, so
  // they become a 400 and are not logged.
  if (e.sqlstate.rfind("22", 0) == 0 || e.sqlstate.rfind("23", 0) == 0)
    return {http::status::bad_request, "InvalidRequest", "Bad Request", e.message};
  log::line("storage", "error de base de datos " + e.sqlstate);
  return {http::status::internal_server_error, "DatabaseError", "Internal Server Error", e.message};
}

// Wraps the shared parser and throws where that returns nothing. Insisting on an object lets
// callers look up keys with find and compare the result with end() without checking the type
// again.
Json json_body(const Request& req) {
  auto j = backend::json_body(req);
  if (!j) throw bad_request("El cuerpo no es JSON válido.");
  if (!j->is_object()) throw bad_request("El cuerpo debe ser un objeto JSON.");
  return *j;
}

// A JSON null counts as a missing field. An optional field that is missing gives an empty string,
// but one that is present with another type is refused even when optional. A required field may
// still arrive as "", which is left to the caller to judge.
std::string string_field(const Json& body, const char* key, bool required = true) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (required) throw bad_request(std::string("Falta el campo ") + key + ".");
    return {};
  }
  if (!it->is_string()) throw bad_request(std::string("El campo ") + key + " debe ser texto.");
  return it->get<std::string>();
}

// Decodes first and validates the decoded text, so an escaped character cannot slip past the
// check. An id that is badly encoded or malformed is answered like a bucket that does not exist,
// not as a bad request.
std::string checked_bucket(std::string_view raw) {
  auto d = percent_decode(raw);
  if (!d || !valid_bucket_id(*d)) throw no_bucket();
  return *d;
}

// `decode` is true for names taken from a URL path and false for names from a JSON body, where a
// "%20" is three literal characters of the name. What is returned is the normalised form, and that
// is what callers must use in their queries.
std::string checked_name(std::string_view raw, bool decode) {
  std::optional<std::string> d = decode ? percent_decode(raw) : std::optional<std::string>(std::string(raw));
  if (!d) throw bad_request("La ruta del objeto está mal codificada.");
  auto n = normalise_name(*d);
  if (!n) throw bad_request("La ruta del objeto no es válida.");
  return *n;
}

// "<bucket>/<name>" from the rest of a path; the name may be absent when `name_optional`.
std::pair<std::string, std::string> bucket_and_name(std::string_view rest, bool name_optional = false) {
  // The split is made on the raw text, before decoding, so an escaped slash cannot move the border
  // between bucket and name. "docs/a/b.txt" gives "docs" and "a/b.txt"; later slashes belong to
  // the name.
  auto slash = rest.find('/');
  std::string bucket = checked_bucket(rest.substr(0, slash));
  // "docs" and "docs/" are treated alike: both have a bucket and no name.
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    if (name_optional) return {bucket, {}};
    throw bad_request("Falta la ruta del objeto.");
  }
  return {bucket, checked_name(rest.substr(slash + 1), true)};
}

// An absent size_limit means the bucket sets no cap, and check_limits then skips the size test.
struct Bucket {
  std::string id;
  bool is_public = false;
  std::optional<long long> size_limit;
  std::vector<std::string> allowed;
};

// The allowed types are fetched as JSON text, with a null column turned into '[]', so the parse
// below gets an array either way and `allowed` ends up empty. A null file_size_limit leaves
// size_limit unset.
std::optional<Bucket> load_bucket(db::Transaction& tx, const std::string& id) {
  auto r = tx.exec(
      "select id, public, file_size_limit, coalesce(to_json(allowed_mime_types), '[]'::json)::text "
      "from storage.buckets where id = $1",
      {id});
  if (r.rows() == 0) return std::nullopt;
  Bucket b;
  b.id = r.get(0, 0);
  b.is_public = r.get(0, 1) == "t";
  if (!r.is_null(0, 2)) b.size_limit = std::stoll(r.get(0, 2));
  for (const auto& t : Json::parse(r.get(0, 3))) b.allowed.push_back(t.get<std::string>());
  return b;
}

// Used where the bucket's absence should be reported as such. Without it a wrong bucket id would
// look like an empty result in a listing or a removal.
Bucket require_bucket(db::Transaction& tx, const std::string& id) {
  auto b = load_bucket(tx, id);
  if (!b) throw no_bucket();
  return *b;
}

// Whole megabytes are shortened and anything else stays exact, so the message never states a
// rounded limit: 5242880 gives "5 MB", while 1500000 gives "1500000 bytes", since 1 * 1048576 is
// not equal to it.
std::string megabytes(long long bytes) {
  long long mb = bytes / (1024LL * 1024);
  if (mb * 1024 * 1024 == bytes) return std::to_string(mb) + " MB";
  return std::to_string(bytes) + " bytes";
}

// A file of exactly the limit passes. The size is tested first, so a file that breaks both rules
// is reported as too large. Upload, copy and a move between buckets all come through here.
void check_limits(const Bucket& b, std::size_t size, const std::string& type) {
  if (b.size_limit && static_cast<long long>(size) > *b.size_limit)
    throw StorageError(http::status::payload_too_large, "EntityTooLarge", "Payload too large",
                       "El archivo supera el tamaño máximo permitido (" + megabytes(*b.size_limit) + ").");
  if (!type_allowed(type, b.allowed))
    throw StorageError(http::status::unsupported_media_type, "InvalidMimeType", "invalid_mime_type",
                       "Tipo de archivo no permitido: " + media_type(type) + ".");
}

// These keys are stored in the metadata column and read back by name: serve uses mimetype,
// cacheControl and eTag, source_of uses size and mimetype, and info adds them to its answer.
// Renaming one here means changing those readers and the rows already stored. The eTag keeps its
// double quotes because serve sends it as the header value unchanged.
Json object_metadata(std::string_view data, const std::string& type, const std::string& cache_control) {
  return {{"eTag", "\"" + md5_hex(data) + "\""},
          {"size", data.size()},
          {"mimetype", type},
          {"cacheControl", cache_control},
          {"lastModified", iso8601_now()},
          {"contentLength", data.size()},
          {"httpStatusCode", 200}};
}

// Null for the service role and for claims without a subject. In an upload this stores an object
// without an owner; in a move the coalesce in the update turns it into keeping the present owner.
db::Param owner_of(const Claims& claims) {
  if (claims.role == Role::service_role || !claims.sub) return std::nullopt;
  return *claims.sub;
}

// For work that has no user's row rules to go by: signed and public downloads, which make their
// own check first, the version check after a failed commit, and the sweep in init.
Claims service_claims() {
  Claims c;
  c.role = Role::service_role;
  c.raw = {{"role", "service_role"}};
  return c;
}

// Whether a row names this version. Asked when a commit failed: the connection may have dropped
// after the database committed, and then the file must stay. When that cannot be told, the file
// stays too; the sweep at start removes it if no row names it.
bool version_in_use(App& app, const std::string& bucket, const std::string& version) {
  // Opens a fresh lease, because the connection whose commit failed may be the one that dropped.
  // Any failure here answers true: a leftover file can be swept later, but the file of a committed
  // row could not be brought back.
  try {
    auto lease = app.pool->lease();
    db::Transaction tx(*lease, service_claims(), true);
    return tx.exec("select 1 from storage.objects where bucket_id = $1 and version = $2::uuid", {bucket, version})
               .rows() > 0;
  } catch (...) {
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Upload and replace.

Response upload(App& app, const Request& req, const Claims& claims, std::string_view rest, bool replace) {
  auto [bucket_id, name] = bucket_and_name(rest);
  Upload up;
  try {
    up = read_upload(req);
  } catch (const BadUpload& e) {
    throw bad_request(e.what());
  }
  // The header counts for a POST alone and in any letter case. A PUT must find an existing row and
  // never creates one.
  const bool upsert = !replace && boost::beast::iequals(header(req, "x-upsert"), "true");

  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  Bucket bucket = require_bucket(tx, bucket_id);
  // Limits are checked before anything is written, so a refused upload leaves no file to clean up.
  check_limits(bucket, up.data.size(), up.content_type);

  // A fresh version for each write means that the bytes of the object being replaced are not
  // touched while the transaction may still fail.
  const std::string version = new_uuid();
  const Json meta = object_metadata(up.data, up.content_type, up.cache_control);
  const db::Param user_meta = up.user_metadata.is_null() ? db::Param() : db::Param(up.user_metadata.dump());
  const auto& files = app.storage->files;
  // Written before the row exists. The other way round, a reader could see a committed row whose
  // file was not there yet.
  files.write(bucket_id, version, up.data);
  std::optional<std::string> old_version;
  std::string id;
  // Splits failures in two. While it is false the row cannot have been committed and the new file
  // can go at once; once it is true the commit may have taken effect despite the error, and
  // version_in_use has to be asked.
  bool committing = false;
  try {
    const std::vector<db::Param> params = {bucket_id, name, owner_of(claims), version, meta.dump(), user_meta};
    const std::string insert =
        "insert into storage.objects (bucket_id, name, owner, version, metadata, user_metadata) "
        "values ($1, $2, $3::uuid, $4::uuid, $5::jsonb, $6::jsonb) ";
    db::Result r;
    // An upsert first tries a plain insert, so that a row which appears meanwhile is then locked
    // and its version known before it is replaced.
    if (upsert) r = tx.exec(insert + "on conflict (bucket_id, name) do nothing returning id::text", params);
    if ((upsert && r.rows() == 0) || replace) {
      // Locks the row being replaced, so the version read here is the one this write supersedes.
      auto old = tx.exec("select version::text from storage.objects where bucket_id = $1 and name = $2 for update",
                         {bucket_id, name});
      if (old.rows() > 0) old_version = old.get(0, 0);
    }
    if (upsert && r.rows() > 0) {
      // Inserted: nothing was replaced.
    } else if (replace) {
      r = tx.exec(
          "update storage.objects set owner = $3::uuid, version = $4::uuid, metadata = $5::jsonb, "
          "user_metadata = $6::jsonb, updated_at = now(), last_accessed_at = now() "
          "where bucket_id = $1 and name = $2 returning id::text",
          params);
      // No row matched, or the row rules hide it from this caller; both end as not found, and the
      // catch below removes the file just written.
      if (r.rows() == 0) throw not_found();
    } else if (upsert) {
      // The row rules of replacing (and of reading the row replaced) decide here.
      r = tx.exec(insert +
                      "on conflict (bucket_id, name) do update set owner = excluded.owner, version = excluded.version, "
                      "metadata = excluded.metadata, user_metadata = excluded.user_metadata, updated_at = now(), "
                      "last_accessed_at = now() returning id::text",
                  params);
    } else {
      // A plain POST has no conflict clause, so a name already taken raises 23505, which from_db
      // answers as 409 Duplicate.
      r = tx.exec(insert + "returning id::text", params);
    }
    id = r.get(0, 0);
    committing = true;
    tx.commit();
  } catch (...) {
    // Runs for every kind of exception, then rethrows so that handle still builds the answer from
    // the original error.
    if (!committing || !version_in_use(app, bucket_id, version)) files.remove(bucket_id, version);
    throw;
  }
  // Must stay after the commit: had the transaction been rolled back, the old row would still name
  // this file.
  if (old_version && *old_version != version) files.remove(bucket_id, *old_version);
  return json_response(http::status::ok, {{"Id", id}, {"Key", bucket_id + "/" + name}}, req.version());
}

// ---------------------------------------------------------------------------------------------
// Reading.

struct Found {
  // `version` names the file in the store, and `updated` is in seconds since the epoch, ready for
  // the Last-Modified header.
  std::string id, version;
  Json metadata;
  std::time_t updated = 0;
};

// Gives nothing both for a name that does not exist and for one the transaction's role may not
// see. The claims the caller opened the transaction with therefore decide access, and not this
// function.
std::optional<Found> find_object(db::Transaction& tx, const std::string& bucket, const std::string& name) {
  auto r = tx.exec(
      "select id::text, version::text, metadata::text, extract(epoch from updated_at)::bigint "
      "from storage.objects where bucket_id = $1 and name = $2",
      {bucket, name});
  if (r.rows() == 0) return std::nullopt;
  return Found{r.get(0, 0), r.get(0, 1), Json::parse(r.get(0, 2)), static_cast<std::time_t>(std::stoll(r.get(0, 3)))};
}

// A single "bytes=a-b" range over `size` bytes; nullopt for none or one this server does not serve
// (then the whole body goes out). Throws for a range that lies outside the object.
std::optional<std::pair<std::size_t, std::size_t>> byte_range(const std::string& h, std::size_t size) {
  // Several ranges in one header, or another unit, are ignored and the whole body is sent, which
  // HTTP allows a server to do.
  if (h.rfind("bytes=", 0) != 0 || h.find(',') != std::string::npos) return std::nullopt;
  std::string_view spec(h);
  spec.remove_prefix(6);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Accepts a piece only if it is digits from end to end. An empty piece, a sign, trailing
  // characters or a number too large for size_t all give false, and the range is then ignored.
  auto num = [](std::string_view s, std::size_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size() && !s.empty();
  };
  std::size_t a = 0, b = 0;
  std::string_view first = spec.substr(0, dash), second = spec.substr(dash + 1);
  if (first.empty()) {  // the last N bytes
    if (!num(second, b) || b == 0) return std::nullopt;
    if (size == 0) throw StorageError(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable",
                                      "Rango no válido.");
    // The last b bytes, cut down to the object's size: with size 10, "bytes=-4" gives 6 to 9 and
    // "bytes=-50" gives 0 to 9. The size 0 case is refused just above, since size - 1 would wrap
    // around.
    return std::make_pair(size - std::min(b, size), size - 1);
  }
  if (!num(first, a)) return std::nullopt;
  // An open end runs to the last byte. For an empty object b is set to 0 to avoid the wrap, and
  // the test of a against size below then refuses the range.
  if (second.empty()) b = size ? size - 1 : 0;
  else if (!num(second, b) || b < a) return std::nullopt;
  if (a >= size)
    throw StorageError(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable", "Rango no válido.");
  // Both ends are inclusive and the end is cut to the last byte: with size 10, "bytes=5-100" gives
  // 5 to 9, while "bytes=10-" has already been refused as starting past the end.
  return std::make_pair(a, std::min(b, size - 1));
}

Response serve(App& app, const Request& req, const std::string& bucket, const std::string& name, const Found& f,
               std::optional<std::string> download) {
  // The callers have ended their reading transaction by now, so a replacement or removal may have
  // deleted this version's file in between. That ends as not found, with a line in the log, as
  // does a file lost in another way.
  auto bytes = app.storage->files.read(bucket, f.version);
  if (!bytes) {
    log::line("storage", "falta el archivo de un objeto de " + bucket);
    throw not_found();
  }
  Response res{http::status::ok, req.version()};
  // Type, caching and eTag come from the stored metadata and not from the file. Missing keys fall
  // back to a plain byte stream and to no-cache.
  res.set(http::field::content_type, f.metadata.value("mimetype", "application/octet-stream"));
  res.set(http::field::cache_control, f.metadata.value("cacheControl", "no-cache"));
  if (auto etag = f.metadata.find("eTag"); etag != f.metadata.end() && etag->is_string())
    res.set(http::field::etag, etag->get<std::string>());
  res.set(http::field::last_modified, http_date(f.updated));
  res.set(http::field::accept_ranges, "bytes");
  // What users upload is served as data, never as a page of this origin.
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", "default-src 'none'; img-src 'self' data:; media-src 'self'; "
                                     "style-src 'unsafe-inline'; sandbox");
  // Three cases: without the parameter no header is set, an empty value offers the last part of
  // the object's own name, and any other value is offered as the file name.
  if (download) res.set(http::field::content_disposition, attachment_disposition(download->empty() ? base_name(name) : *download));
  // Taken before the body is moved out of `bytes` below; the range headers need the full size.
  const std::size_t size = bytes->size();
  std::optional<std::pair<std::size_t, std::size_t>> range;
  try {
    range = byte_range(header(req, "range"), size);
  } catch (const StorageError&) {
    // Caught here and not left to handle, because a 416 should tell the client the object's real
    // size in Content-Range, and handle does not know it.
    Response bad = error_response(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable",
                                  "Rango no válido.", req.version());
    bad.set(http::field::content_range, "bytes */" + std::to_string(size));
    return bad;
  }
  if (range) {
    res.result(http::status::partial_content);
    res.set(http::field::content_range, "bytes " + std::to_string(range->first) + "-" +
                                            std::to_string(range->second) + "/" + std::to_string(size));
    // The +1 is there because both ends are inclusive: 5 to 9 is five bytes.
    res.body() = bytes->substr(range->first, range->second - range->first + 1);
  } else {
    res.body() = std::move(*bytes);
  }
  res.prepare_payload();
  return res;
}

// Reads the row under the caller's own claims, so the row rules decide. The transaction ends
// before the file is read, which keeps disk work out of it.
Response download(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  auto f = find_object(tx, bucket, name);
  if (!f) throw not_found();
  tx.commit();
  return serve(app, req, bucket, name, *f, query_param(req, "download"));
}

Response signed_download(App& app, const Request& req, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  auto token = query_param(req, "token");
  if (!token || token->empty())
    throw StorageError(http::status::bad_request, "InvalidJWT", "InvalidJWT", "Falta el token del enlace.");
  try {
    // Checked against the bucket and name in this request's path and the current time, before the
    // database is asked. The read below runs as the service role, so this check is what stands
    // between the link and the object.
    check_object_token(app.keys.jwt_secret, *token, bucket, name, now_seconds());
  } catch (const TokenError& e) {
    throw StorageError(http::status::bad_request, "InvalidJWT", "InvalidJWT", e.what());
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, service_claims(), true);
  auto f = find_object(tx, bucket, name);
  if (!f) throw not_found();
  tx.commit();
  return serve(app, req, bucket, name, *f, query_param(req, "download"));
}

// Needs no claims: the bucket's public flag is the whole permission and must be tested before the
// object is looked up as the service role. A private bucket, a missing bucket and a missing object
// give the same answer.
Response public_download(App& app, const Request& req, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, service_claims(), true);
  auto b = load_bucket(tx, bucket);
  if (!b || !b->is_public) throw not_found();
  auto f = find_object(tx, bucket, name);
  if (!f) throw not_found();
  tx.commit();
  return serve(app, req, bucket, name, *f, query_param(req, "download"));
}

// Describes the object from its row alone and does not open the file. The database builds the
// JSON, with the uploader's own metadata under 'metadata' as {} when none was stored.
Response info(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  auto r = tx.exec(
      "select json_build_object('id', id, 'version', version, 'name', name, 'bucket_id', bucket_id, "
      "'size', (metadata->>'size')::bigint, 'content_type', metadata->>'mimetype', "
      "'cache_control', metadata->>'cacheControl', 'etag', metadata->>'eTag', "
      "'last_modified', updated_at, 'created_at', created_at, 'updated_at', updated_at, "
      "'metadata', coalesce(user_metadata, '{}'::jsonb))::text "
      "from storage.objects where bucket_id = $1 and name = $2",
      {bucket, name});
  if (r.rows() == 0) throw not_found();
  tx.commit();
  return json_text(req, r.get(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Signed links.

std::int64_t expires_in(const Json& body) {
  auto it = body.find("expiresIn");
  if (it == body.end() || !it->is_number())
    throw bad_request("expiresIn debe ser un número de segundos.");
  double v = it->get<double>();
  // Written as !(v >= 1) so that a value which compares false with everything is refused too.
  // Fractions are cut off afterwards: 90.7 becomes 90 seconds, and 0.5 is refused here before it
  // could become 0.
  if (!(v >= 1) || v > static_cast<double>(kMaxSignedSeconds))
    throw bad_request("expiresIn debe estar entre 1 y " + std::to_string(kMaxSignedSeconds) + " segundos.");
  return static_cast<std::int64_t>(v);
}

// The path is relative to the service and has the shape that route sends to signed_download for
// GET. The token is made for this bucket and name, which signed_download compares with the path it
// receives.
std::string signed_url(const App& app, const std::string& bucket, const std::string& name, std::int64_t seconds) {
  return "/object/sign/" + bucket + "/" + name + "?token=" +
         object_token(app.keys.jwt_secret, bucket, name, seconds, now_seconds());
}

Response sign_one(App& app, const Request& req, const Claims& claims, const std::string& bucket,
                  const std::string& name) {
  const auto seconds = expires_in(json_body(req));
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // Looked up under the caller's claims, so nobody can sign a link to an object they could not
  // read themselves. The link's later reader is not asked again.
  if (!find_object(tx, bucket, name)) throw not_found();
  tx.commit();
  return json_response(http::status::ok, {{"signedURL", signed_url(app, bucket, name, seconds)}}, req.version());
}

// Unlike sign_one, a path that cannot be signed does not fail the request. One query finds which
// names the caller may read, and the answer then has one entry per requested path, in the order
// sent, repeats included, holding either a URL or an error.
Response sign_many(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  const Json body = json_body(req);
  const auto seconds = expires_in(body);
  auto paths = body.find("paths");
  if (paths == body.end() || !paths->is_array()) throw bad_request("paths debe ser una lista de rutas.");
  if (paths->size() > kListMaxLimit) throw bad_request("Demasiadas rutas en una sola petición.");
  Json valid = Json::array();
  for (const auto& p : *paths) {
    if (!p.is_string()) throw bad_request("Cada ruta debe ser texto.");
    // A path that normalise_name refuses is left out of the query but still gets its entry in the
    // answer.
    if (auto n = normalise_name(p.get<std::string>())) valid.push_back(*n);
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  auto r = tx.exec(
      "select name from storage.objects where bucket_id = $1 "
      "and name in (select jsonb_array_elements_text($2::jsonb))",
      {bucket, valid.dump()});
  tx.commit();
  std::set<std::string> found;
  for (int i = 0; i < r.rows(); ++i) found.insert(r.get(i, 0));
  Json out = Json::array();
  for (const auto& p : *paths) {
    const std::string path = p.get<std::string>();
    if (found.count(path)) {
      out.push_back({{"error", nullptr}, {"path", path}, {"signedURL", signed_url(app, bucket, path, seconds)}});
    } else {
      out.push_back({{"error", "Either the object does not exist or you do not have access to it"},
                     {"path", path},
                     {"signedURL", nullptr}});
    }
  }
  return json_response(http::status::ok, out, req.version());
}

// ---------------------------------------------------------------------------------------------
// Removing, listing, moving and copying.

Response remove(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  const Json body = json_body(req);
  auto prefixes = body.find("prefixes");
  if (prefixes == body.end() || !prefixes->is_array() || prefixes->empty())
    throw bad_request("prefixes debe ser una lista con al menos una ruta.");
  if (prefixes->size() > kListMaxLimit) throw bad_request("Demasiadas rutas en una sola petición.");
  Json names = Json::array();
  for (const auto& p : *prefixes) {
    std::string text;
    if (p.is_string()) text = p.get<std::string>();
    else if (p.is_object() && p.contains("path") && p["path"].is_string()) text = p["path"].get<std::string>();
    else throw bad_request("Cada ruta debe ser texto.");
    // A name that cannot exist removes nothing.
    if (auto n = normalise_name(text)) names.push_back(*n);
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  require_bucket(tx, bucket);
  auto r = tx.exec(
      "with gone as (delete from storage.objects where bucket_id = $1 "
      "  and name in (select jsonb_array_elements_text($2::jsonb)) "
      "  returning id, bucket_id, name, owner, version, metadata, created_at, updated_at, last_accessed_at) "
      "select coalesce(json_agg(json_build_object('id', id, 'bucket_id', bucket_id, 'name', name, 'owner', owner, "
      "  'metadata', metadata, 'created_at', created_at, 'updated_at', updated_at, "
      "  'last_accessed_at', last_accessed_at) order by name), '[]'::json)::text, "
      "  coalesce(json_agg(version), '[]'::json)::text from gone",
      {bucket, names.dump()});
  tx.commit();
  // After the commit: a rollback would bring the rows back, and they need their files.
  for (const auto& v : Json::parse(r.get(0, 1))) app.storage->files.remove(bucket, v.get<std::string>());
  return json_text(req, r.get(0, 0));
}

Response list(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  ListQuery q;
  try {
    // The body is parsed before a connection is leased. A BadList becomes a 400 here, while a
    // StorageError from json_body passes this catch and reaches handle.
    q = build_list(bucket, json_body(req));
  } catch (const BadList& e) {
    throw bad_request(e.what());
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  require_bucket(tx, bucket);
  auto r = tx.exec(q.sql, q.params);
  tx.commit();
  return json_text(req, r.get(0, 0));
}

struct Transfer {
  std::string from_bucket, from_name, to_bucket, to_name;
};

Transfer transfer_of(const Request& req) {
  const Json body = json_body(req);
  Transfer t;
  t.from_bucket = checked_bucket(string_field(body, "bucketId"));
  t.from_name = checked_name(string_field(body, "sourceKey"), false);
  t.to_name = checked_name(string_field(body, "destinationKey"), false);
  std::string dest = string_field(body, "destinationBucket", false);
  // The destination bucket is optional: with bucketId "docs" and no destinationBucket, the object
  // stays in "docs" and takes the new name there.
  t.to_bucket = dest.empty() ? t.from_bucket : checked_bucket(dest);
  return t;
}

// The object a move or copy starts from, seen through the caller's rules, and the bucket it goes to.
struct Source {
  Bucket dest;
  // Size and type come from the row's metadata, so check_limits can judge the object without its
  // bytes being read.
  std::string version;
  std::size_t size = 0;
  std::string mimetype;
};

// `lock` holds the source row until the transaction ends. Move needs that, because it duplicates
// and later removes the file of the version read here, and a replacement in between would change
// which file belongs to the row. Copy leaves the source as it is and passes false.
Source source_of(db::Transaction& tx, const Transfer& t, bool lock) {
  require_bucket(tx, t.from_bucket);
  Source out{require_bucket(tx, t.to_bucket), {}, 0, {}};
  auto src = tx.exec(
      std::string("select version::text, coalesce((metadata->>'size')::bigint, 0), coalesce(metadata->>'mimetype', '') "
                  "from storage.objects where bucket_id = $1 and name = $2") +
          (lock ? " for update" : ""),
      {t.from_bucket, t.from_name});
  if (src.rows() == 0) throw not_found();
  out.version = src.get(0, 0);
  out.size = static_cast<std::size_t>(std::stoll(src.get(0, 1)));
  out.mimetype = src.get(0, 2);
  return out;
}

// Within one bucket this is an update of the row alone, as the file is stored by version. Between
// buckets the file is duplicated first, then the row changes, then the commit, and the old file
// goes last, so the row names an existing file at each point.
Response move(App& app, const Request& req, const Claims& claims) {
  const Transfer t = transfer_of(req);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  const Source src = source_of(tx, t, true);
  const std::string& version = src.version;
  const bool across = t.to_bucket != t.from_bucket;
  // Another bucket may have a smaller limit or a different list of types than the one that
  // accepted the upload.
  if (across) check_limits(src.dest, src.size, src.mimetype);
  // Between buckets the bytes get a second name in the destination folder first.
  const auto& files = app.storage->files;
  if (across) files.duplicate(t.from_bucket, version, t.to_bucket, version);
  bool committing = false;
  try {
    auto r = tx.exec(
        "update storage.objects set bucket_id = $3, name = $4, owner = coalesce($5::uuid, owner), "
        "updated_at = now() where bucket_id = $1 and name = $2",
        {t.from_bucket, t.from_name, t.to_bucket, t.to_name, owner_of(claims)});
    if (r.affected() == 0) throw not_found();
    committing = true;
    tx.commit();
  } catch (...) {
    // Undoes the duplicate in the destination unless the commit may have gone through. The source
    // file has not been touched yet, so the object is whole either way.
    if (across && (!committing || !version_in_use(app, t.to_bucket, version))) files.remove(t.to_bucket, version);
    throw;
  }
  // Safe to drop once the row names the destination bucket; before the commit a rollback would
  // still need it.
  if (across) files.remove(t.from_bucket, version);
  return json_response(http::status::ok, {{"message", "Successfully moved"}}, req.version());
}

// The copy gets a version and a file entry of its own, so replacing or removing either object
// later leaves the other one intact. Limits are checked even within one bucket, so the copy obeys
// its present settings.
Response copy(App& app, const Request& req, const Claims& claims) {
  const Transfer t = transfer_of(req);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  const Source src = source_of(tx, t, false);
  check_limits(src.dest, src.size, src.mimetype);
  const std::string& from_version = src.version;
  const std::string version = new_uuid();
  const auto& files = app.storage->files;
  files.duplicate(t.from_bucket, from_version, t.to_bucket, version);
  std::string id;
  bool committing = false;
  try {
    // Insert and select in one statement: a null owner is stored as it is, metadata is taken over
    // with a new lastModified, and size and eTag stay because the bytes are the same. A
    // destination name already in use raises a conflict and does not overwrite.
    auto r = tx.exec(
        "insert into storage.objects (bucket_id, name, owner, version, metadata, user_metadata) "
        "select $3, $4, $5::uuid, $6::uuid, metadata || jsonb_build_object('lastModified', "
        "  to_char(now() at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')), user_metadata "
        "from storage.objects where bucket_id = $1 and name = $2 returning id::text",
        {t.from_bucket, t.from_name, t.to_bucket, t.to_name, owner_of(claims), version});
    if (r.rows() == 0) throw not_found();
    id = r.get(0, 0);
    committing = true;
    tx.commit();
  } catch (...) {
    if (!committing || !version_in_use(app, t.to_bucket, version)) files.remove(t.to_bucket, version);
    throw;
  }
  return json_response(http::status::ok, {{"Id", id}, {"Key", t.to_bucket + "/" + t.to_name}}, req.version());
}

// ---------------------------------------------------------------------------------------------
// Buckets (read only: the application's buckets are made by the schema).

constexpr const char* kBucketJson =
    "json_build_object('id', id, 'name', name, 'owner', coalesce(owner::text, ''), 'public', public, "
    "'file_size_limit', file_size_limit, 'allowed_mime_types', allowed_mime_types, "
    "'created_at', created_at, 'updated_at', updated_at)";

// An empty `rest` lists the buckets, ordered by id inside the aggregate, and gives [] when there
// are none. Otherwise `rest` is one bucket id, and no matching row is an error.
Response buckets(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  db::Result r;
  if (rest.empty()) {
    r = tx.exec(std::string("select coalesce(json_agg(") + kBucketJson + " order by id), '[]'::json)::text "
                "from storage.buckets");
  } else {
    r = tx.exec(std::string("select ") + kBucketJson + "::text from storage.buckets where id = $1",
                {checked_bucket(rest)});
    if (r.rows() == 0) throw no_bucket();
  }
  tx.commit();
  return json_text(req, r.get(0, 0));
}

// Bucket settings from a request body. Sizes come as a number of bytes or as text such as
// "5MB" (units of 1024).
struct BucketSettings {
  // Values are kept as text or null, ready to be passed as statement parameters and cast in the
  // SQL.
  db::Param is_public, size_limit, allowed;
  // Tell a key that was left out from one sent as null, which the values alone cannot.
  // {"file_size_limit": null} sets has_size with a null size, so an update lifts the limit;
  // without the key the limit stays.
  bool has_public = false, has_size = false, has_allowed = false;
};

// Null means no limit. A plain integer is taken as bytes, and text is read as digits, optional
// spaces and a unit in any letter case: "5 mb" gives 5 * 1048576 = 5242880. Zero, negative
// numbers, fractions and unknown units fall through to the error at the end.
std::optional<long long> parse_size(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer() && v.get<long long>() > 0) return v.get<long long>();
  if (v.is_string()) {
    std::string t = v.get<std::string>();
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    std::string unit = t.substr(digits);
    while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    unit = text::upper(unit);
    long long mult = unit.empty() || unit == "B" ? 1 : unit == "KB" ? 1024 : unit == "MB" ? 1024LL * 1024
                   : unit == "GB" ? 1024LL * 1024 * 1024 : 0;
    if (digits > 0 && digits <= 12 && mult > 0) {
      long long n = std::stoll(t.substr(0, digits)) * mult;
      if (n > 0) return n;
    }
  }
  throw bad_request("file_size_limit debe ser un número de bytes o un tamaño como \"5MB\".");
}

// Shared by making and changing a bucket. A null `public` counts as left out, unlike the other two
// keys, where null is a real value that clears the setting.
BucketSettings bucket_settings(const Json& body) {
  BucketSettings b;
  if (auto it = body.find("public"); it != body.end() && !it->is_null()) {
    if (!it->is_boolean()) throw bad_request("public debe ser verdadero o falso.");
    b.has_public = true;
    b.is_public = it->get<bool>() ? "true" : "false";
  }
  if (auto it = body.find("file_size_limit"); it != body.end()) {
    b.has_size = true;
    if (auto n = parse_size(*it)) b.size_limit = std::to_string(*n);
  }
  if (auto it = body.find("allowed_mime_types"); it != body.end()) {
    b.has_allowed = true;
    if (!it->is_null()) {
      if (!it->is_array()) throw bad_request("allowed_mime_types debe ser una lista de tipos.");
      for (const auto& t : *it)
        if (!t.is_string() || t.get<std::string>().find('/') == std::string::npos)
          throw bad_request("Cada tipo permitido debe ser como \"image/png\" o \"image/*\".");
      // An empty list leaves `allowed` null, the same as sending null. The SQL's array_agg over no
      // elements then gives a null column.
      if (!it->empty()) b.allowed = it->dump();
    }
  }
  return b;
}

Response message(const Request& req, const char* text) {
  return json_response(http::status::ok, {{"message", text}}, req.version());
}

// Making, changing, emptying and deleting buckets: the grants leave that to the service role.
Response bucket_write(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  const auto m = req.method();
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  if (rest.empty() && m == http::verb::post) {
    const Json body = json_body(req);
    std::string id = string_field(body, "id", false);
    // Either field may name the bucket, and "id" wins when both are given. An empty "id" also
    // falls back to "name", which is then required. The insert uses the one value for both
    // columns.
    if (id.empty()) id = string_field(body, "name");
    if (!valid_bucket_id(id))
      throw bad_request("El nombre del contenedor solo admite minúsculas, cifras, '.', '-' y '_'.");
    const auto b = bucket_settings(body);
    tx.exec(
        "insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types) "
        "values ($1, $1, coalesce($2::boolean, false), $3::bigint, "
        "(select array_agg(t) from jsonb_array_elements_text($4::jsonb) t))",
        {id, b.is_public, b.size_limit, b.allowed});
    tx.commit();
    return json_response(http::status::ok, {{"name", id}}, req.version());
  }
  std::string_view r = rest;
  // "docs/empty" is cut to "docs" and marks the request as an emptying. More than six characters
  // are required, so that something is left in front of the suffix to be the id.
  const bool empty = r.size() > 6 && r.substr(r.size() - 6) == "/empty";
  if (empty) r.remove_suffix(6);
  const std::string id = checked_bucket(r);
  if (empty && m == http::verb::post) {
    require_bucket(tx, id);
    // Works like remove: the versions come out of the delete itself, and the files go after the
    // commit. The bucket's own row stays.
    auto gone = tx.exec(
        "with gone as (delete from storage.objects where bucket_id = $1 returning version) "
        "select coalesce(json_agg(version), '[]'::json)::text from gone",
        {id});
    tx.commit();
    for (const auto& v : Json::parse(gone.get(0, 0))) app.storage->files.remove(id, v.get<std::string>());
    return message(req, "Successfully emptied");
  }
  if (m == http::verb::put) {
    const auto b = bucket_settings(json_body(req));
    // Each setting has a pair of parameters, a flag and a value. The flag decides whether the
    // column is written at all, so a request that changes one setting does not reset the others.
    auto u = tx.exec(
        "update storage.buckets set "
        "public = case when $2 then $3::boolean else public end, "
        "file_size_limit = case when $4 then $5::bigint else file_size_limit end, "
        "allowed_mime_types = case when $6 then (select array_agg(t) from jsonb_array_elements_text($7::jsonb) t) "
        "  else allowed_mime_types end, updated_at = now() where id = $1",
        {id, b.has_public ? "true" : "false", b.is_public, b.has_size ? "true" : "false", b.size_limit,
         b.has_allowed ? "true" : "false", b.allowed});
    if (u.affected() == 0) throw no_bucket();
    tx.commit();
    return message(req, "Successfully updated");
  }
  if (m == http::verb::delete_) {
    require_bucket(tx, id);
    // One row is enough to refuse. Objects are not deleted along with the bucket, since their
    // files would have to go too; emptying it first takes care of both.
    if (tx.exec("select 1 from storage.objects where bucket_id = $1 limit 1", {id}).rows() > 0)
      throw StorageError(http::status::conflict, "InvalidRequest", "Bucket not empty",
                         "El contenedor no está vacío: vacíalo antes de borrarlo.");
    tx.exec("delete from storage.buckets where id = $1", {id});
    tx.commit();
    return message(req, "Successfully deleted");
  }
  throw StorageError(http::status::method_not_allowed, "MethodNotAllowed", "Method Not Allowed",
                     "Método no admitido");
}

// ---------------------------------------------------------------------------------------------

bool take(std::string_view& path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return false;
  path.remove_prefix(prefix.size());
  return true;
}

// Fixed words are tried before the path is read as <bucket>/<name>, so the order of the tests
// matters: for a POST, move, copy, list/ and sign/ must come ahead of upload, which takes whatever
// is left.
Response route(App& app, const Request& req, const Claims& claims, std::string_view path) {
  const auto m = req.method();
  // HEAD takes the same way as GET.
  const bool read = m == http::verb::get || m == http::verb::head;
  std::string_view rest = path;
  if (rest == "/bucket") return read ? buckets(app, req, claims, {}) : bucket_write(app, req, claims, {});
  if (take(rest, "/bucket/")) return read ? buckets(app, req, claims, rest) : bucket_write(app, req, claims, rest);
  rest = path;
  if (!take(rest, "/object/")) throw StorageError(http::status::not_found, "NotFound", "Not Found", "Ruta no encontrada");
  if (m == http::verb::post) {
    if (rest == "move") return move(app, req, claims);
    if (rest == "copy") return copy(app, req, claims);
    std::string_view r = rest;
    if (take(r, "list/")) return list(app, req, claims, checked_bucket(r));
    r = rest;
    if (take(r, "sign/")) {
      auto [bucket, name] = bucket_and_name(r, true);
      // "sign/docs" has no name and signs the list of paths in the body; "sign/docs/a.txt" signs
      // that one object.
      return name.empty() ? sign_many(app, req, claims, bucket) : sign_one(app, req, claims, bucket, name);
    }
    return upload(app, req, claims, rest, false);
  }
  if (m == http::verb::put) return upload(app, req, claims, rest, true);
  if (m == http::verb::delete_) {
    // A delete names the bucket in the path and its objects in the body. A path with a slash looks
    // like a single object, so it is refused with a hint and not misread as a bucket id.
    if (rest.find('/') != std::string_view::npos) throw bad_request("Usa la lista prefixes para borrar objetos.");
    return remove(app, req, claims, checked_bucket(rest));
  }
  if (read) {
    std::string_view r = rest;
    if (take(r, "sign/")) return signed_download(app, req, r);
    r = rest;
    if (take(r, "public/")) return public_download(app, req, r);
    r = rest;
    if (take(r, "info/")) {
      // The result is ignored on purpose: the word is optional, and the paths with and without it
      // lead to the same handler.
      take(r, "authenticated/");
      return info(app, req, claims, r);
    }
    r = rest;
    take(r, "authenticated/");
    return download(app, req, claims, r);
  }
  throw StorageError(http::status::method_not_allowed, "MethodNotAllowed", "Method Not Allowed",
                     "Método no admitido");
}

}  // namespace

// Needs app.pool and the configuration in place, and must have run before handle is called,
// because the handlers use app.storage without a check. The directory is made first, then the
// store, then the sweep.
void init(App& app) {
  const auto root = app.config.storage_dir();
  std::filesystem::create_directories(root);
  app.storage = std::make_shared<State>(State{FileStore(root)});
  // Files that a crash left without their row (or half written) go now; recent ones may belong to
  // a write that is still under way.
  std::set<std::pair<std::string, std::string>> live;
  {
    // The braces give the connection back before the sweep starts its disk work.
    auto lease = app.pool->lease();
    db::Transaction tx(*lease, service_claims(), true);
    // Read as the service role, since a file whose row was hidden from this query would look
    // orphaned and be deleted.
    auto r = tx.exec("select bucket_id, version::text from storage.objects");
    for (int i = 0; i < r.rows(); ++i) live.emplace(r.get(i, 0), r.get(i, 1));
    tx.commit();
  }
  // The age limit covers a write whose row was committed after the list above was read: its file
  // is missing from `live` but is too young to be removed.
  if (auto n = app.storage->files.sweep(live, std::chrono::minutes(10)))
    log::line("storage", std::to_string(n) + " archivos sin objeto eliminados");
}

// The one place where errors become answers. By the time a catch runs, the handler's transaction
// and lease have been unwound. Exceptions of other types are not translated and go on to the
// caller.
Response handle(App& app, const Request& req, const Claims& claims, std::string_view path) {
  try {
    return route(app, req, claims, path);
  } catch (const StorageError& e) {
    return error_response(e.status, e.code, e.error, e.what(), req.version());
  } catch (const db::Error& e) {
    auto se = from_db(e);
    return error_response(se.status, se.code, se.error, se.what(), req.version());
  }
}

}  // namespace kavix::backend::storage
