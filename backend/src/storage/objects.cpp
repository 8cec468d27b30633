// Objects: uploads (from the file the front door wrote), reads (sent from disk), details,
// removal, listing, moving and copying. Every statement runs under the caller's role, so the row
// rules of storage.objects decide.
#include "../core/ids.hpp"
#include "../core/log.hpp"
#include "buckets.hpp"
#include "errors.hpp"
#include "list.hpp"
#include "path.hpp"
#include "request.hpp"
#include "state.hpp"
#include "upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/core/string.hpp>

#include <cerrno>
#include <charconv>
#include <ctime>

namespace kavix::backend::storage {

namespace {

// An open descriptor, closed when this goes.
struct Descriptor {
  // -1 means nothing is owned, and the destructor then closes nothing. serve relies on this when
  // it hands its descriptor over.
  int fd = -1;
  Descriptor() = default;
  // A copy would close the same number twice, and by then the number could belong to another open
  // file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The keys are read again elsewhere: serve takes mimetype, cacheControl and eTag for its headers,
// and source_of takes size and mimetype for the limits. The eTag is stored with its quotes, as the
// HTTP header needs it.
Json object_metadata(const std::string& md5, std::uint64_t size, const std::string& type,
                     const std::string& cache_control) {
  return {
      {"eTag", "\"" + md5 + "\""},     {"size", size},          {"mimetype", type},     {"cacheControl", cache_control},
      {"lastModified", iso8601_now()}, {"contentLength", size}, {"httpStatusCode", 200}};
}

// Whether a row names this version. Asked when a commit failed: the connection may have dropped
// after the database committed, and then the file must stay. When that cannot be told, the file
// stays too; the sweep at start removes it if no row names it.
bool version_in_use(App& app, const std::string& bucket, const std::string& version) {
  try {
    // Takes a fresh lease because the caller's connection may be the one that dropped. The service
    // claims keep the row rules from hiding a row that does exist.
    auto lease = app.pool->lease();
    db::Transaction tx(*lease, service_claims(), true);
    return tx.exec("select 1 from storage.objects where bucket_id = $1 and version = $2::uuid", {bucket, version})
               .rows() > 0;
  } catch (...) {
    return true;
  }
}

// A single "bytes=a-b" range over `size` bytes; nullopt for none or one this server does not serve
// (then the whole body goes out). Throws for a range that lies outside the object.
std::optional<std::pair<std::size_t, std::size_t>> byte_range(const std::string& h, std::size_t size) {
  // A list of ranges such as "bytes=0-9,20-29" is treated like no range at all, so the whole
  // object is sent.
  if (h.rfind("bytes=", 0) != 0 || h.find(',') != std::string::npos) return std::nullopt;
  std::string_view spec(h);
  spec.remove_prefix(6);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Accepts a number only when the whole text is used up: "12x", "-5", an empty text and a value
  // too large for size_t all fail.
  auto num = [](std::string_view s, std::size_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size() && !s.empty();
  };
  std::size_t a = 0, b = 0;
  std::string_view first = spec.substr(0, dash), second = spec.substr(dash + 1);
  if (first.empty()) {  // the last N bytes
    if (!num(second, b) || b == 0) return std::nullopt;
    // Tested before the subtraction below, because size - 1 would wrap around for an empty object.
    if (size == 0)
      throw StorageError(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable",
                         "Rango no válido.");
    // For 1000 bytes, "bytes=-200" gives 800 to 999. Asking for the last 5000 is cut to the whole
    // object, 0 to 999.
    return std::make_pair(size - std::min(b, size), size - 1);
  }
  if (!num(first, a)) return std::nullopt;
  // "bytes=500-" runs to the last byte, so 1000 bytes give 500 to 999. An empty object gets 0 here
  // only to avoid the wrap; the check on the start below then refuses it.
  if (second.empty())
    b = size ? size - 1 : 0;
  else if (!num(second, b) || b < a)
    return std::nullopt;
  if (a >= size)
    throw StorageError(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable",
                       "Rango no válido.");
  // Both ends are inclusive, and an end past the object is cut: "bytes=900-5000" over 1000 bytes
  // gives 900 to 999.
  return std::make_pair(a, std::min(b, size - 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Upload and replace.

Response upload(App& app, const Request& req, const Claims& claims, const std::string& bucket_id,
                const std::string& name, bool replace, bool upsert, BodyStreams* streams) {
  // The bytes are in the file the front door wrote, or, for a caller that keeps bodies in memory,
  // in the request itself.
  Descriptor body;
  std::uint64_t body_size = 0;
  FileUpload from_file;
  Upload in_memory;
  const bool streamed = streams && streams->request_file;
  try {
    if (streamed) {
      body.fd = ::open(streams->request_file->c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      // This error is not a BadUpload, so it passes the catch below and is not reported as the
      // client's mistake.
      if (body.fd < 0 || ::fstat(body.fd, &st) != 0) throw std::runtime_error("cannot open the upload");
      body_size = static_cast<std::uint64_t>(st.st_size);
      from_file = read_upload_file(req, body.fd, body_size);
    } else {
      // Only the description is copied into from_file, so the code below can read length, type and
      // metadata from one place. The bytes stay in in_memory.
      in_memory = read_upload(req);
      from_file.length = in_memory.data.size();
      from_file.content_type = in_memory.content_type;
      from_file.cache_control = in_memory.cache_control;
      from_file.user_metadata = in_memory.user_metadata;
    }
  } catch (const BadUpload& e) {
    throw bad_request(e.what());
  }
  const FileUpload& up = from_file;
  // The reservation of a company file stays in use while its bytes are stored.
  struct Writing {
    // Null for buckets other than org-files, and both calls are then skipped.
    InFlight* in_flight;
    const std::string& name;
    Writing(InFlight* f, const std::string& n) : in_flight(f), name(n) {
      if (in_flight) in_flight->writing(name, true);
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    // Runs on every way out, exceptions included. The guard is declared before the lease and the
    // transaction, so it is destroyed after them and the reservation stays marked until the
    // transaction has ended.
    ~Writing() {
      if (in_flight) in_flight->writing(name, false);
    }
  } writing(bucket_id == "org-files" ? app.storage->in_flight.get() : nullptr, name);

  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  Bucket bucket = require_bucket(tx, bucket_id);
  // Checked before any file is stored, so an upload over the limits leaves nothing to clean up.
  check_limits(bucket, up.length, up.content_type);

  // Each write gets its own version and so its own file. The bytes of the current version stay
  // untouched until the new row is committed.
  const std::string version = new_uuid();
  const auto& files = app.storage->files;
  std::string md5;
  if (streamed && up.offset == 0 && up.length == body_size) {
    // A raw body is the object's bytes as they are: its file becomes the version.
    md5 = files.adopt(bucket_id, version, *streams->request_file);
  } else if (streamed) {
    // Here the object is only a part of the body, for example 800 bytes at offset 150 of a
    // 1000-byte file, so that slice is copied out.
    md5 = files.write_from(bucket_id, version, body.fd, up.offset, up.length);
  } else {
    files.write(bucket_id, version, in_memory.data);
    md5 = md5_hex(in_memory.data);
  }
  const Json meta = object_metadata(md5, up.length, up.content_type, up.cache_control);
  // A default Param stands for SQL null, which keeps "no user metadata sent" apart from an empty
  // object.
  const db::Param user_meta = up.user_metadata.is_null() ? db::Param() : db::Param(up.user_metadata.dump());
  std::optional<std::string> old_version;
  std::string id;
  // Separates two kinds of failure. While it is false, nothing can have been committed and the new
  // file can go. Once it is true, the outcome is unknown and the database has to be asked.
  bool committing = false;
  try {
    // The insert, the update and the upsert share this list, so the numbers $1 to $6 must mean the
    // same in all of them.
    const std::vector<db::Param> params = {bucket_id, name, owner_of(claims), version, meta.dump(), user_meta};
    const std::string insert =
        "insert into storage.objects (bucket_id, name, owner, version, metadata, user_metadata) "
        "values ($1, $2, $3::uuid, $4::uuid, $5::jsonb, $6::jsonb) ";
    db::Result r;
    // An upsert first tries a plain insert, so that a row which appears meanwhile is then locked
    // and its version known before it is replaced.
    if (upsert) r = tx.exec(insert + "on conflict (bucket_id, name) do nothing returning id::text", params);
    // No row back from "do nothing" means the name is already taken, so an upsert continues as a
    // replacement.
    if ((upsert && r.rows() == 0) || replace) {
      // Locks the row being replaced, so the version read here is the one this write supersedes.
      auto old = tx.exec("select version::text from storage.objects where bucket_id = $1 and name = $2 for update",
                         {bucket_id, name});
      // No row here means the object is gone or the caller's rules hide it. old_version then stays
      // empty and no old file is removed.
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
      // Replacing needs an existing row the caller may update. Throwing here reaches the catch
      // below, which removes the new file.
      if (r.rows() == 0) throw not_found();
    } else if (upsert) {
      // The row rules of replacing (and of reading the row replaced) decide here.
      r = tx.exec(insert +
                      "on conflict (bucket_id, name) do update set owner = excluded.owner, version = excluded.version, "
                      "metadata = excluded.metadata, user_metadata = excluded.user_metadata, updated_at = now(), "
                      "last_accessed_at = now() returning id::text",
                  params);
    } else {
      // A plain upload to a taken name breaks the uniqueness of bucket and name, so exec throws
      // and the existing object stays as it was.
      r = tx.exec(insert + "returning id::text", params);
    }
    id = r.get(0, 0);
    committing = true;
    tx.commit();
  } catch (...) {
    // The file was stored before its row, so each failure has to take it away again, unless a row
    // already names it.
    if (!committing || !version_in_use(app, bucket_id, version)) files.remove(bucket_id, version);
    throw;
  }
  // Runs only after the commit. Removing the old file earlier would leave the old row without its
  // bytes if the commit failed.
  if (old_version && *old_version != version) files.remove(bucket_id, *old_version);
  return json_response(http::status::ok, {{"Id", id}, {"Key", bucket_id + "/" + name}}, req.version());
}

// ---------------------------------------------------------------------------------------------
// Reading.

std::optional<Found> find_object(db::Transaction& tx, const std::string& bucket, const std::string& name) {
  // Returns nothing both for an absent object and for one hidden from the claims the transaction
  // was opened with, so the caller picks the rules by picking the claims. The epoch seconds become
  // the Last-Modified header in serve.
  auto r = tx.exec(
      "select id::text, version::text, metadata::text, extract(epoch from updated_at)::bigint "
      "from storage.objects where bucket_id = $1 and name = $2",
      {bucket, name});
  if (r.rows() == 0) return std::nullopt;
  return Found{r.get(0, 0), r.get(0, 1), Json::parse(r.get(0, 2)), static_cast<std::time_t>(std::stoll(r.get(0, 3)))};
}

// Makes no access check of its own: the caller must have found the object under the right rules
// first. The file is opened by version, and the name is used only for the download's file name.
Response serve(App& app, const Request& req, const std::string& bucket, const std::string& name, const Found& f,
               std::optional<std::string> download, BodyStreams* streams) {
  Descriptor file;
  file.fd = app.storage->files.open_version(bucket, f.version);
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
    // The row exists but its file does not. The client sees an ordinary "not found", and the log
    // line is what tells the two cases apart.
    log::line("storage", "the file of an object of " + bucket + " is missing");
    throw not_found();
  }
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, f.metadata.value("mimetype", "application/octet-stream"));
  res.set(http::field::cache_control, f.metadata.value("cacheControl", "no-cache"));
  // The type is tested first because get would throw on a value that is not text.
  if (auto etag = f.metadata.find("eTag"); etag != f.metadata.end() && etag->is_string())
    res.set(http::field::etag, etag->get<std::string>());
  res.set(http::field::last_modified, http_date(f.updated));
  res.set(http::field::accept_ranges, "bytes");
  // What users upload is served as data, never as a page of this origin.
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy",
          "default-src 'none'; img-src 'self' data:; media-src 'self'; "
          "style-src 'unsafe-inline'; sandbox");
  // An empty "download" parameter offers the name's last segment, so "a/b/c.png" is saved as
  // "c.png". With a value, that value is offered, and without the parameter the header is left
  // out.
  if (download)
    res.set(http::field::content_disposition, attachment_disposition(download->empty() ? base_name(name) : *download));
  // The size comes from the open file and not from the metadata, so the ranges and lengths below
  // match the bytes that can be read.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::optional<std::pair<std::size_t, std::size_t>> range;
  try {
    range = byte_range(header(req, "range"), size);
  } catch (const StorageError&) {
    Response bad = error_response(http::status::range_not_satisfiable, "InvalidRange", "Range Not Satisfiable",
                                  "Rango no válido.", req.version());
    bad.set(http::field::content_range, "bytes */" + std::to_string(size));
    return bad;
  }
  std::uint64_t offset = 0, length = size;
  // The end is inclusive, hence the + 1: "bytes=0-99" over 1000 bytes answers "bytes 0-99/1000"
  // with a length of 100.
  if (range) {
    res.result(http::status::partial_content);
    res.set(http::field::content_range,
            "bytes " + std::to_string(range->first) + "-" + std::to_string(range->second) + "/" + std::to_string(size));
    offset = range->first;
    length = range->second - range->first + 1;
  }
  if (streams) {
    // The front door sends the bytes from the file, a piece at a time.
    res.content_length(length);
    streams->response_file = FileSlice(file.fd, offset, length);
    // The slice now holds the descriptor. Without this reset, the destructor would close it before
    // the bytes are sent.
    file.fd = -1;
    return res;
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  // pread may return fewer bytes than asked for, so the loop goes on from what it has. An
  // interrupted call is repeated. A result of 0 means the file ended early, and throwing avoids an
  // answer padded with zero bytes.
  while (got < bytes.size()) {
    const ssize_t n = ::pread(file.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot read the file");
    got += static_cast<std::size_t>(n);
  }
  res.body() = std::move(bytes);
  res.prepare_payload();
  return res;
}

Response download(App& app, const Request& req, const Claims& claims, std::string_view rest, BodyStreams* streams) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The lookup under the caller's claims is the access check; serve then needs only the row it
  // returned.
  auto f = find_object(tx, bucket, name);
  if (!f) throw not_found();
  tx.commit();
  return serve(app, req, bucket, name, *f, query_param(req, "download"), streams);
}

Response info(App& app, const Request& req, const Claims& claims, std::string_view rest) {
  auto [bucket, name] = bucket_and_name(rest);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The database builds the answer, so no file is opened. The "metadata" key holds what the user
  // sent, or an empty object when that is null, while the stored system metadata is spread over
  // size, content_type, cache_control and etag.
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
// Removing, listing, moving and copying.

Response remove(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  const Json body = json_body(req);
  auto prefixes = body.find("prefixes");
  if (prefixes == body.end() || !prefixes->is_array() || prefixes->empty())
    throw bad_request("prefixes debe ser una lista con al menos una ruta.");
  if (prefixes->size() > kListMaxLimit) throw bad_request("Demasiadas rutas en una sola petición.");
  Json names = Json::array();
  // An entry may be plain text or an object with a "path" text, and both forms may be mixed in one
  // list.
  for (const auto& p : *prefixes) {
    std::string text;
    if (p.is_string())
      text = p.get<std::string>();
    else if (p.is_object() && p.contains("path") && p["path"].is_string())
      text = p["path"].get<std::string>();
    else
      throw bad_request("Cada ruta debe ser texto.");
    // A name that cannot exist removes nothing.
    if (auto n = normalise_name(text)) names.push_back(*n);
  }
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  require_bucket(tx, bucket);
  // One statement deletes the rows and returns two JSON texts: the answer for the client and the
  // versions whose files must go. Rows the caller may not delete are simply missing from both. The
  // coalesce calls turn the null that json_agg gives for no rows into an empty list.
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
  // Files go after the commit, because a rollback can bring back the rows but not the bytes.
  for (const auto& v : Json::parse(r.get(0, 1))) app.storage->files.remove(bucket, v.get<std::string>());
  return json_text(req, r.get(0, 0));
}

Response list(App& app, const Request& req, const Claims& claims, const std::string& bucket) {
  ListQuery q;
  try {
    // Built before a connection is leased, so a malformed request does not occupy one.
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

namespace {

struct Transfer {
  std::string from_bucket, from_name, to_bucket, to_name;
};

Transfer transfer_of(const Request& req) {
  const Json body = json_body(req);
  Transfer t;
  // Names from a JSON body are taken as they are, without percent-decoding: "a%20b" stays a name
  // with a percent sign in it.
  t.from_bucket = checked_bucket(string_field(body, "bucketId"));
  t.from_name = checked_name(string_field(body, "sourceKey"), false);
  t.to_name = checked_name(string_field(body, "destinationKey"), false);
  std::string dest = string_field(body, "destinationBucket", false);
  // Without a destination bucket the object stays in its own bucket, which move later recognises
  // by comparing the two ids.
  t.to_bucket = dest.empty() ? t.from_bucket : checked_bucket(dest);
  return t;
}

// The object a move or copy starts from, seen through the caller's rules, and the bucket it goes to.
struct Source {
  Bucket dest;
  std::string version;
  std::size_t size = 0;
  std::string mimetype;
};

// With lock set, the row is held until the transaction ends, so the version read here is still the
// current one when move updates it. copy reads without the lock.
Source source_of(db::Transaction& tx, const Transfer& t, bool lock) {
  require_bucket(tx, t.from_bucket);
  Source out{require_bucket(tx, t.to_bucket), {}, 0, {}};
  // The coalesce calls give 0 and an empty text when the metadata lacks a value, so the number
  // conversion below has text to parse.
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

}  // namespace

// The version id is kept. Within one bucket only the row changes and no file is touched, since the
// path on disk does not depend on the name.
Response move(App& app, const Request& req, const Claims& claims) {
  const Transfer t = transfer_of(req);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  const Source src = source_of(tx, t, true);
  const std::string& version = src.version;
  const bool across = t.to_bucket != t.from_bucket;
  // The limits belong to the bucket, so they are tested again only when the object enters another
  // one.
  if (across) check_limits(src.dest, src.size, src.mimetype);
  // Between buckets the bytes get a second name in the destination folder first.
  const auto& files = app.storage->files;
  if (across) files.duplicate(t.from_bucket, version, t.to_bucket, version);
  bool committing = false;
  try {
    // When owner_of gives nobody, as for the service role, coalesce keeps the owner already
    // recorded.
    auto r = tx.exec(
        "update storage.objects set bucket_id = $3, name = $4, owner = coalesce($5::uuid, owner), "
        "updated_at = now() where bucket_id = $1 and name = $2",
        {t.from_bucket, t.from_name, t.to_bucket, t.to_name, owner_of(claims)});
    if (r.affected() == 0) throw not_found();
    committing = true;
    tx.commit();
  } catch (...) {
    // Only a move between buckets made a second file to clean up. Within one bucket this path is
    // the object's own file, and removing it would lose the bytes.
    if (across && (!committing || !version_in_use(app, t.to_bucket, version))) files.remove(t.to_bucket, version);
    throw;
  }
  // The old file goes only once the committed row points to the new bucket.
  if (across) files.remove(t.from_bucket, version);
  return json_response(http::status::ok, {{"message", "Successfully moved"}}, req.version());
}

Response copy(App& app, const Request& req, const Claims& claims) {
  const Transfer t = transfer_of(req);
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims);
  const Source src = source_of(tx, t, false);
  check_limits(src.dest, src.size, src.mimetype);
  const std::string& from_version = src.version;
  // The copy gets its own version, even in the same bucket. If two rows shared one file, removing
  // either object would take the bytes of the other.
  const std::string version = new_uuid();
  const auto& files = app.storage->files;
  files.duplicate(t.from_bucket, from_version, t.to_bucket, version);
  std::string id;
  bool committing = false;
  try {
    // The metadata is carried over with only lastModified replaced, so size, type and eTag still
    // fit the identical bytes. The owner is the caller, or null for the service role, not the
    // source's owner.
    auto r = tx.exec(
        "insert into storage.objects (bucket_id, name, owner, version, metadata, user_metadata) "
        "select $3, $4, $5::uuid, $6::uuid, metadata || jsonb_build_object('lastModified', "
        "  to_char(now() at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')), user_metadata "
        "from storage.objects where bucket_id = $1 and name = $2 returning id::text",
        {t.from_bucket, t.from_name, t.to_bucket, t.to_name, owner_of(claims), version});
    // The source was read without a lock, so it may have been deleted since. The select then
    // yields nothing, and the catch below removes the duplicated file.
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

}  // namespace kavix::backend::storage
