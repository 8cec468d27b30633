// The storage service's process-wide state and the handlers of its routes, one group per file:
// objects.cpp (upload, read, remove, list, move, copy), links.cpp (signed and public links,
// signed uploads), buckets.cpp (bucket settings). service.cpp routes to them.
#pragma once

#include "../core/app.hpp"
#include "../core/body_stream.hpp"
#include "files.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend::storage {

// The uploads under way, by the name of the object they write: a body still arriving (its file
// under .incoming, kept while the file exists, or a moment before it is made) or being stored (from the start of
// `upload` to its end). A reservation whose object is among them is never released as stale.
class InFlight {
 public:
  void spooling(const std::filesystem::path& file, std::string name);
  void writing(const std::string& name, bool begins);
  // The names now in flight; forgets the bodies whose file is gone.
  std::vector<std::string> names();

 private:
  std::mutex mutex_;
  struct Spooled {
    std::string name;
    std::chrono::steady_clock::time_point since;
  };
  std::map<std::filesystem::path, Spooled> spooled_;
  std::multiset<std::string> writing_;
};

struct State {
  FileStore files;
  std::unique_ptr<InFlight> in_flight = std::make_unique<InFlight>();
};

// objects.cpp. `streams` may be null (a caller that keeps bodies in memory).
// An upload (POST) or replacement (PUT) of <bucket>/<name>; `upsert` lets a POST replace.
Response upload(App& app, const Request& req, const Claims& claims, const std::string& bucket, const std::string& name,
                bool replace, bool upsert, BodyStreams* streams);
Response download(App& app, const Request& req, const Claims& claims, std::string_view rest, BodyStreams* streams);
Response info(App& app, const Request& req, const Claims& claims, std::string_view rest);
Response remove(App& app, const Request& req, const Claims& claims, const std::string& bucket);
Response list(App& app, const Request& req, const Claims& claims, const std::string& bucket);
Response move(App& app, const Request& req, const Claims& claims);
Response copy(App& app, const Request& req, const Claims& claims);

// The object <bucket>/<name> as the transaction's role sees it.
struct Found {
  std::string id, version;
  Json metadata;
  std::time_t updated = 0;
};
std::optional<Found> find_object(db::Transaction& tx, const std::string& bucket, const std::string& name);
// Answers an object's bytes (whole, a range, or as a download under a name).
Response serve(App& app, const Request& req, const std::string& bucket, const std::string& name, const Found& f,
               std::optional<std::string> download, BodyStreams* streams);

// links.cpp
Response sign_one(App& app, const Request& req, const Claims& claims, const std::string& bucket,
                  const std::string& name);
Response sign_many(App& app, const Request& req, const Claims& claims, const std::string& bucket);
Response signed_download(App& app, const Request& req, std::string_view rest, BodyStreams* streams);
Response public_download(App& app, const Request& req, std::string_view rest, BodyStreams* streams);
Response sign_upload(App& app, const Request& req, const Claims& claims, std::string_view rest);
Response signed_upload(App& app, const Request& req, std::string_view rest, BodyStreams* streams);

// buckets.cpp
Response buckets(App& app, const Request& req, const Claims& claims, std::string_view rest);
Response bucket_write(App& app, const Request& req, const Claims& claims, std::string_view rest);

}  // namespace kavix::backend::storage
