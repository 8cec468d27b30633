// The storage service at /storage/v1: routes each request to its handler (objects.cpp, links.cpp,
// buckets.cpp), answers their errors in the storage shape, and keeps the files on disk in step
// with the rows: at start, and whenever a procedure removed objects without the service.
#include "../core/log.hpp"
#include "../core/test_mode.hpp"
#include "errors.hpp"
#include "request.hpp"
#include "state.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <set>

namespace kavix::backend::storage {

namespace {

std::filesystem::path incoming_dir(const App& app) { return app.config.storage_dir() / ".incoming"; }

Response route(App& app, const Request& req, const Claims& claims, std::string_view path, BodyStreams* streams) {
  const auto m = req.method();
  const bool read = m == http::verb::get || m == http::verb::head;
  std::string_view rest = path;
  if (rest == "/bucket") return read ? buckets(app, req, claims, {}) : bucket_write(app, req, claims, {});
  if (take(rest, "/bucket/")) return read ? buckets(app, req, claims, rest) : bucket_write(app, req, claims, rest);
  rest = path;
  if (!take(rest, "/object/"))
    throw StorageError(http::status::not_found, "NotFound", "Not Found", "Ruta no encontrada");
  {
    std::string_view r = rest;
    if (take(r, "upload/sign/")) {
      if (m == http::verb::post) return sign_upload(app, req, claims, r);
      if (m == http::verb::put) return signed_upload(app, req, r, streams);
      throw not_allowed_method();
    }
  }
  if (m == http::verb::post) {
    if (rest == "move") return move(app, req, claims);
    if (rest == "copy") return copy(app, req, claims);
    std::string_view r = rest;
    if (take(r, "list/")) return list(app, req, claims, checked_bucket(r));
    r = rest;
    if (take(r, "sign/")) {
      auto [bucket, name] = bucket_and_name(r, true);
      return name.empty() ? sign_many(app, req, claims, bucket) : sign_one(app, req, claims, bucket, name);
    }
    auto [bucket, name] = bucket_and_name(rest);
    const bool upsert = boost::beast::iequals(header(req, "x-upsert"), "true");
    return upload(app, req, claims, bucket, name, false, upsert, streams);
  }
  if (m == http::verb::put) {
    auto [bucket, name] = bucket_and_name(rest);
    return upload(app, req, claims, bucket, name, true, false, streams);
  }
  if (m == http::verb::delete_) {
    if (rest.find('/') != std::string_view::npos) throw bad_request("Usa la lista prefixes para borrar objetos.");
    return remove(app, req, claims, checked_bucket(rest));
  }
  if (read) {
    std::string_view r = rest;
    if (take(r, "sign/")) return signed_download(app, req, r, streams);
    r = rest;
    if (take(r, "public/")) return public_download(app, req, r, streams);
    r = rest;
    if (take(r, "info/")) {
      take(r, "authenticated/");
      return info(app, req, claims, r);
    }
    r = rest;
    take(r, "authenticated/");
    return download(app, req, claims, r, streams);
  }
  throw not_allowed_method();
}

// Deletes from disk the versions whose objects a procedure removed (storage.removed_versions).
// The service's own removals delete their files at once and are listed there too; removing a file
// twice is harmless.
std::size_t drain_removed(App& app) {
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, service_claims());
  auto r = tx.exec("delete from storage.removed_versions returning bucket_id, version::text");
  tx.commit();
  for (int i = 0; i < r.rows(); ++i) app.storage->files.remove(r.get(i, 0), r.get(i, 1));
  return static_cast<std::size_t>(r.rows());
}

// How long a reservation of a company file may go without its upload under way, nor anything
// reserved or stored for it, before it is released: long enough for the client to start sending
// and to confirm once the bytes are stored.
int upload_idle_seconds() { return test_mode::seconds("KAVIX_TEST_UPLOAD_IDLE_SECONDS", 300, 1, 3600); }

// Releases the reservations whose upload died (storage.release_stale_reservations), sparing those
// with an upload under way in this process. At start, with nothing under way, every earlier one.
std::size_t release_stale(App& app, int idle_seconds) {
  Json names = Json::array();
  for (auto& n : app.storage->in_flight->names()) names.push_back(std::move(n));
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, service_claims());
  auto r = tx.exec(
      "select storage.release_stale_reservations(array(select jsonb_array_elements_text($1::jsonb)), $2::integer)",
      {names.dump(), std::to_string(idle_seconds)});
  tx.commit();
  const auto n = static_cast<std::size_t>(std::stoul(r.get(0, 0)));
  if (n) log::line("storage", std::to_string(n) + " reservas sin subida liberadas");
  return n;
}

constexpr auto kDrainEvery = std::chrono::seconds(2);

void schedule_drain(App& app, std::shared_ptr<boost::asio::steady_timer> timer,
                    std::chrono::steady_clock::time_point last_release) {
  timer->expires_after(kDrainEvery);
  timer->async_wait([&app, timer, last_release](const boost::system::error_code& ec) mutable {
    if (ec) return;
    try {
      drain_removed(app);
    } catch (const std::exception& e) {
      log::line("storage", std::string("could not delete withdrawn files: ") + e.what());
    }
    // A stale reservation is released within a third of the idle time after it became stale.
    const int idle = upload_idle_seconds();
    const auto every = std::chrono::seconds(std::clamp(idle / 3, 1, 30));
    if (std::chrono::steady_clock::now() - last_release >= every) {
      last_release = std::chrono::steady_clock::now();
      try {
        release_stale(app, idle);
      } catch (const std::exception& e) {
        log::line("storage", std::string("no se pudieron liberar reservas: ") + e.what());
      }
    }
    schedule_drain(app, timer, last_release);
  });
}

}  // namespace

bool streams_request_body(http::verb method, std::string_view path) {
  if (method != http::verb::post && method != http::verb::put) return false;
  if (!take(path, "/object/")) return false;
  if (take(path, "upload/sign/")) return method == http::verb::put;
  if (method == http::verb::put) return true;
  return path != "move" && path != "copy" && path.rfind("list/", 0) != 0 && path.rfind("sign/", 0) != 0;
}

std::filesystem::path incoming_file(const App& app, std::string_view path) {
  auto file = incoming_dir(app) / (new_uuid() + ".part");
  // An upload to a company file's path: its reservation is in use while the body arrives.
  std::string_view rest = path;
  if (take(rest, "/object/")) {
    take(rest, "upload/sign/");
    try {
      auto [bucket, name] = bucket_and_name(rest);
      if (bucket == "org-files") app.storage->in_flight->spooling(file, name);
    } catch (const StorageError&) {
      // Not an object's path: the upload itself answers that.
    }
  }
  return file;
}

void InFlight::spooling(const std::filesystem::path& file, std::string name) {
  std::lock_guard lock(mutex_);
  spooled_[file] = {std::move(name), std::chrono::steady_clock::now()};
}

void InFlight::writing(const std::string& name, bool begins) {
  std::lock_guard lock(mutex_);
  if (begins) {
    writing_.insert(name);
  } else if (auto it = writing_.find(name); it != writing_.end()) {
    writing_.erase(it);
  }
}

std::vector<std::string> InFlight::names() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(writing_.begin(), writing_.end());
  // The front door makes the file just after naming it: a body counts from its naming on.
  const auto fresh = std::chrono::steady_clock::now() - std::chrono::seconds(30);
  for (auto it = spooled_.begin(); it != spooled_.end();) {
    std::error_code ec;
    if (it->second.since > fresh || std::filesystem::exists(it->first, ec)) {
      out.push_back(it->second.name);
      ++it;
    } else {
      it = spooled_.erase(it);
    }
  }
  return out;
}

void init(App& app) {
  const auto root = app.config.storage_dir();
  std::filesystem::create_directories(root);
  app.storage = std::make_shared<State>(State{FileStore(root)});
  // Bodies of uploads that were under way when the process stopped.
  std::error_code ec;
  std::filesystem::remove_all(incoming_dir(app), ec);
  std::filesystem::create_directories(incoming_dir(app));
  // Files that a crash left without their row (or half written) go now; recent ones may belong to
  // a write that is still under way.
  std::set<std::pair<std::string, std::string>> live;
  {
    auto lease = app.pool->lease();
    db::Transaction tx(*lease, service_claims(), true);
    auto r = tx.exec("select bucket_id, version::text from storage.objects");
    for (int i = 0; i < r.rows(); ++i) live.emplace(r.get(i, 0), r.get(i, 1));
    tx.commit();
  }
  if (auto n = app.storage->files.sweep(live, std::chrono::minutes(10)))
    log::line("storage", std::to_string(n) + " files without an object deleted");
  drain_removed(app);
  // No upload of this process is under way yet: the reservations of uploads that were running
  // when the last one stopped are released now.
  release_stale(app, 0);
  if (app.io)
    schedule_drain(app, std::make_shared<boost::asio::steady_timer>(*app.io), std::chrono::steady_clock::now());
}

Response handle(App& app, const Request& req, const Claims& claims, std::string_view path, BodyStreams* streams) {
  try {
    return route(app, req, claims, path, streams);
  } catch (const StorageError& e) {
    return error_response(e.status, e.code, e.error, e.what(), req.version());
  } catch (const db::Error& e) {
    auto se = from_db(e);
    return error_response(se.status, se.code, se.error, se.what(), req.version());
  }
}

}  // namespace kavix::backend::storage
