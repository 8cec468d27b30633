/*
 * Reads and changes the rows of `storage.buckets`, and checks a file's size and type against its
 * bucket's limits. In the two handlers `rest` is what follows the route: empty for the collection,
 * otherwise a bucket id, which for a write may end in `/empty`. Each handler leases a connection,
 * opens a transaction with the caller's claims and commits before it answers, so an exception on
 * the way skips the commit. Settings from a request body pass through bucket_settings, which keeps
 * a key sent as null apart from one not sent.
 */
#include "buckets.hpp"

#include "../core/text.hpp"
#include "errors.hpp"
#include "path.hpp"
#include "request.hpp"
#include "state.hpp"
#include "upload.hpp"

namespace kavix::backend::storage {

// The array of types is turned into JSON in the query, which spares parsing PostgreSQL's array
// text; NULL arrives as an empty list.
std::optional<Bucket> load_bucket(db::Transaction& tx, const std::string& id) {
  auto r = tx.exec(
      "select id, public, file_size_limit, coalesce(to_json(allowed_mime_types), '[]'::json)::text "
      "from storage.buckets where id = $1",
      {id});
  if (r.rows() == 0) return std::nullopt;
  Bucket b;
  b.id = r.get(0, 0);
  b.is_public = r.get(0, 1) == "t";
  // A NULL limit leaves `size_limit` unset, which check_limits takes as no limit.
  if (!r.is_null(0, 2)) b.size_limit = std::stoll(r.get(0, 2));
  for (const auto& t : Json::parse(r.get(0, 3))) b.allowed.push_back(t.get<std::string>());
  return b;
}

// Lets emptying and deleting answer an unknown bucket with an error; their SQL alone would just
// touch no rows.
Bucket require_bucket(db::Transaction& tx, const std::string& id) {
  auto b = load_bucket(tx, id);
  if (!b) throw no_bucket();
  return *b;
}

namespace {

// Whole megabytes are found by multiplying back: 5242880 / 1048576 is 5 and fits exactly, so "5
// MB"; 5000000 gives 4, which does not, so "5000000 bytes".
std::string megabytes(long long bytes) {
  long long mb = bytes / (1024LL * 1024);
  if (mb * 1024 * 1024 == bytes) return std::to_string(mb) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// A file of exactly the limit passes. Size is tested first, so a file that fails both tests is
// reported as too large.
void check_limits(const Bucket& b, std::uint64_t size, const std::string& type) {
  if (b.size_limit && static_cast<long long>(size) > *b.size_limit)
    throw StorageError(http::status::payload_too_large, "EntityTooLarge", "Payload too large",
                       "El archivo supera el tamaño máximo permitido (" + megabytes(*b.size_limit) + ").");
  if (!type_allowed(type, b.allowed))
    throw StorageError(http::status::unsupported_media_type, "InvalidMimeType", "invalid_mime_type",
                       "Tipo de archivo no permitido: " + media_type(type) + ".");
}

// ---------------------------------------------------------------------------------------------
// Buckets (the application's buckets are made by the schema; the service role makes others).

namespace {

// Shared by the list and the single lookup, so a bucket has the same fields in both.
constexpr const char* kBucketJson =
    "json_build_object('id', id, 'name', name, 'owner', coalesce(owner::text, ''), 'public', public, "
    "'file_size_limit', file_size_limit, 'allowed_mime_types', allowed_mime_types, "
    "'created_at', created_at, 'updated_at', updated_at)";

}  // namespace

Response buckets(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  db::Result r;
  // The aggregate yields one row even without buckets, so only the lookup by id has to test for an
  // empty result before `r.get(0, 0)`.
  if (rest.empty()) {
    r = tx.exec(std::string("select coalesce(json_agg(") + kBucketJson +
                " order by id), '[]'::json)::text "
                "from storage.buckets");
  } else {
    r = tx.exec(std::string("select ") + kBucketJson + "::text from storage.buckets where id = $1",
                {checked_bucket(rest)});
    if (r.rows() == 0) throw no_bucket();
  }
  tx.commit();
  return json_text(req, r.get(0, 0));
}

namespace {

// Bucket settings from a request body. Sizes come as a number of bytes or as text such as
// "5MB" (units of 1024).
struct BucketSettings {
  db::Param is_public, size_limit, allowed;
  // In an update a key sent as null clears the setting, while a missing key leaves it alone; the
  // flags tell the two apart. For `public`, null counts as not sent.
  bool has_public = false, has_size = false, has_allowed = false;
};

// Null means no limit. Otherwise a positive integer, or digits with an optional unit in either
// case: "5MB" and "5 mb" both give 5 * 1048576 = 5242880. Zero, negative numbers and fractions are
// refused.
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
    // 0 marks an unknown unit, which the test below refuses.
    long long mult = unit.empty() || unit == "B" ? 1
                     : unit == "KB"              ? 1024
                     : unit == "MB"              ? 1024LL * 1024
                     : unit == "GB"              ? 1024LL * 1024 * 1024
                                                 : 0;
    if (digits > 0 && digits <= 12 && mult > 0) {
      long long n = std::stoll(t.substr(0, digits)) * mult;
      if (n > 0) return n;
    }
  }
  throw bad_request("file_size_limit debe ser un número de bytes o un tamaño como \"5MB\".");
}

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
      // An empty list, like null, leaves `allowed` unset and so lifts the restriction. A filled
      // one is passed on as JSON text, which the SQL unpacks into an array.
      if (!it->empty()) b.allowed = it->dump();
    }
  }
  return b;
}

}  // namespace

// Making, changing, emptying and deleting buckets: the grants leave that to the service role.
Response bucket_write(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  const auto m = req.method();
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  if (rest.empty() && m == http::verb::post) {
    const Json body = json_body(req);
    // `id` wins over `name`; whichever is used fills both columns through `$1`.
    std::string id = string_field(body, "id", false);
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
  // 6 is the length of "/empty". The size must exceed it so that an id is left in front:
  // `fotos/empty` gives `fotos`.
  const bool empty = r.size() > 6 && r.substr(r.size() - 6) == "/empty";
  if (empty) r.remove_suffix(6);
  const std::string id = checked_bucket(r);
  if (empty && m == http::verb::post) {
    require_bucket(tx, id);
    auto gone = tx.exec(
        "with gone as (delete from storage.objects where bucket_id = $1 returning version) "
        "select coalesce(json_agg(version), '[]'::json)::text from gone",
        {id});
    tx.commit();
    // Files go only after the commit. In the other order a failed commit would leave rows pointing
    // at files that no longer exist; this way a failure in between leaves only files without a
    // row.
    for (const auto& v : Json::parse(gone.get(0, 0))) app.storage->files.remove(id, v.get<std::string>());
    return message(req, "Successfully emptied");
  }
  if (m == http::verb::put) {
    const auto b = bucket_settings(json_body(req));
    // Each setting is a pair, a flag and a value. The body `{"file_size_limit": null}` sends $4
    // true and $5 NULL: the limit is cleared and the other settings stay.
    auto u = tx.exec(
        "update storage.buckets set "
        "public = case when $2 then $3::boolean else public end, "
        "file_size_limit = case when $4 then $5::bigint else file_size_limit end, "
        "allowed_mime_types = case when $6 then (select array_agg(t) from jsonb_array_elements_text($7::jsonb) t) "
        "  else allowed_mime_types end, updated_at = now() where id = $1",
        {id, b.has_public ? "true" : "false", b.is_public, b.has_size ? "true" : "false", b.size_limit,
         b.has_allowed ? "true" : "false", b.allowed});
    // The update itself shows whether the bucket exists, so no lookup is needed before it.
    if (u.affected() == 0) throw no_bucket();
    tx.commit();
    return message(req, "Successfully updated");
  }
  if (m == http::verb::delete_) {
    require_bucket(tx, id);
    // One row is enough to know the bucket is in use. Deleting never removes objects; they must be
    // emptied by a request of their own first.
    if (tx.exec("select 1 from storage.objects where bucket_id = $1 limit 1", {id}).rows() > 0)
      throw StorageError(http::status::conflict, "InvalidRequest", "Bucket not empty",
                         "El contenedor no está vacío: vacíalo antes de borrarlo.");
    tx.exec("delete from storage.buckets where id = $1", {id});
    tx.commit();
    return message(req, "Successfully deleted");
  }
  // Reached, for example, by a POST to a bucket's own path without `/empty`.
  throw not_allowed_method();
}

}  // namespace kavix::backend::storage
