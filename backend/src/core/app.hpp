// The process-wide state of the backend and the entry points of its services. The front door
// (core/server) routes each request by its prefix to one of the services declared here.
#pragma once

#include "db.hpp"
#include "http.hpp"
#include "pipes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavix::backend {

struct Config {
  std::filesystem::path data_dir = ".local";  // pgdata/, storage/, outbox/ live here
  std::filesystem::path keys_file;            // default: <data_dir>/keys.json
  std::filesystem::path media_keys;           // the media server's keys; default beside keys_file
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string database_url;  // empty: the backend's own cluster under data_dir
  std::string public_url() const { return "http://" + host + ":" + std::to_string(port); }
  std::filesystem::path storage_dir() const { return data_dir / "storage"; }
  std::filesystem::path outbox_dir() const { return data_dir / "outbox"; }
  std::filesystem::path media_keys_file() const {
    return media_keys.empty() ? keys_file.parent_path() / "media-keys.json" : media_keys;
  }
};

// Made at first start, kept in the keys file (mode 0600), never logged.
struct Keys {
  std::string jwt_secret;
  std::string anon_key;
  std::string service_key;
};

class EndedSessions;  // core/sessions.hpp
namespace rest {
struct State;
}
namespace realtime {
struct State;
}
namespace storage {
struct State;
}
namespace auth {
struct State;
}

struct App {
  Config config;
  Keys keys;
  std::unique_ptr<db::Pool> pool;
  // Read-only transactions of one round trip, on the event loop (REST reads).
  std::unique_ptr<db::Pipes> pipes;
  // The event loop: sockets, realtime, REST reads (`pipes`). Nothing on it waits for a pooled
  // connection: that work goes to `blocking` (core/blocking.hpp). It is `loops`, one thread each:
  // a connection lives on one of them from accept to close, so its work never wakes another
  // thread; `io` is the first, for what belongs to no connection (accepting, timers, signals).
  boost::asio::io_context* io = nullptr;
  std::vector<boost::asio::io_context*> loops;
  boost::asio::thread_pool* blocking = nullptr;
  std::shared_ptr<rest::State> rest;
  std::shared_ptr<realtime::State> realtime;
  std::shared_ptr<storage::State> storage;
  std::shared_ptr<auth::State> auth;
  std::shared_ptr<EndedSessions> ended_sessions;
  // Stopping: the front door takes no new connection and closes each one after its answer; the
  // process stops once no request is left between its header and its answer (or a bound passed).
  std::atomic<bool> stopping{false};
  std::atomic<int> requests_in_flight{0};
  // Makes an account with a confirmed e-mail and returns its id; set by the auth service, so that
  // another service can make one without including it. Throws db::Error (23505 for a taken e-mail)
  // or std::invalid_argument ("email", "password") for a refused address or password.
  std::function<std::string(const std::string& email, const std::string& password, const Json& user_metadata)>
      create_account;
};

// Tokens (core/jwt.cpp): HS256 with the keys' secret.
namespace jwt {
std::string sign(const App& app, const Json& claims);
// Verifies signature, algorithm and expiry, and that the token's login session has not ended;
// throws AuthError with the status and message the client must see ("JWT expired", "invalid JWT",
// code "session_not_found" for an ended session). Every token of every service (API keys, Bearer
// tokens of REST, storage, functions, realtime joins and the auth endpoints) passes here, so a check
// that applies to all of them belongs here.
Claims verify(const App& app, std::string_view token);
struct AuthError : std::runtime_error {
  http::status status;
  std::string code;
  AuthError(http::status s, const std::string& m, std::string c = {})
      : std::runtime_error(m), status(s), code(std::move(c)) {}
};
inline constexpr const char* kSessionEnded = "Session from session_id claim in JWT does not exist";
}  // namespace jwt

// The identity of a caller from its API key and Bearer token (either may be empty, not both):
// the key must be one of ours, the token (or else the key) decides the role (core/identity.cpp).
// Throws jwt::AuthError.
// A token whose user must still replace a temporary password is refused (403) with
// kPasswordChangeRequired: until then the account only reaches the auth service.
Claims caller_claims(const App& app, std::string_view apikey, const std::optional<std::string>& token);
inline constexpr const char* kPasswordChangeRequired = "Debes cambiar tu contraseña temporal antes de continuar.";
// Whether the claims are those of a signed-in user still marked `must_change_password`.
bool must_change_password(const Claims& claims);
// The same from a request's `apikey` and `Authorization` headers.
Claims request_claims(const App& app, const Request& req);

// Service entry points. `path` is what follows the service prefix (e.g. "/profiles" for
// "/rest/v1/profiles"), without the query string; handlers read the query from the request target.
namespace auth {
void init(App& app);
Response handle(App& app, const Request& req, std::string_view path, const std::string& peer_address);
}  // namespace auth
namespace rest {
void init(App& app);  // reads the schema cache and listens for `NOTIFY pgrst, 'reload schema'`
void stop(App& app);
void reload_schema(App& app);
boost::asio::awaitable<Response> handle(App& app, const Request& req, const Claims& claims, std::string_view path);
}  // namespace rest
struct BodyStreams;
namespace storage {
void init(App& app);
// `streams`, when given, carries a request body the front door wrote to disk and takes a response
// body to be sent from disk.
Response handle(App& app, const Request& req, const Claims& claims, std::string_view path,
                BodyStreams* streams = nullptr);
// Whether the front door writes the body of this request to a file (uploads) rather than memory.
bool streams_request_body(http::verb method, std::string_view path);
// A new, unused path in the storage folder for the body of the request to `path` (the path after
// the service's prefix); the service counts the upload as under way while that file exists.
std::filesystem::path incoming_file(const App& app, std::string_view path);
}  // namespace storage
namespace functions {
Response handle(App& app, const Request& req, const Claims& claims, std::string_view name);
}
namespace realtime {
void init(App& app);  // starts the change feed
void stop(App& app);
// Takes over an upgraded connection for /realtime/v1/websocket.
boost::asio::awaitable<void> serve_websocket(App& app, boost::beast::tcp_stream stream, Request req);
// POST /realtime/v1/api/broadcast and any other HTTP route under /realtime/v1.
Response handle_http(App& app, const Request& req, const Claims& claims, std::string_view path);
}  // namespace realtime

}  // namespace kavix::backend
