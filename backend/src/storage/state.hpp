// The storage service's process-wide state and the handlers of its routes, one group per file:
// objects.cpp (upload, read, remove, list, move, copy), links.cpp (signed and public links,
// signed uploads), buckets.cpp (bucket settings). service.cpp routes to them.
#pragma once

#include "../core/app.hpp"
#include "../core/body_stream.hpp"
#include "files.hpp"

#include <string>
#include <string_view>

namespace kavix::backend::storage {

struct State {
  FileStore files;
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
