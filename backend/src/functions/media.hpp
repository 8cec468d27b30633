// The media server as the token function sees it: its keys file, the access tokens it verifies
// (HS256 with its API secret, issued under its API key) and its room administration API.
#pragma once

#include "../core/http.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kavix::backend::functions::media {

// The keys file the local media server writes at its first start:
// {"url": "ws://127.0.0.1:54320", "api_key": "...", "api_secret": "..."}.
struct Keys {
  std::string url;
  std::string api_key;
  std::string api_secret;
};

// Reads the keys file; nullopt when it is missing. Throws std::runtime_error when it is unreadable
// or lacks a field.
std::optional<Keys> load_keys(const std::filesystem::path& file);

// A participant's access token for a room: identity, display name, metadata text, and the grant to
// join, publish, subscribe and send data. `now` in seconds since the epoch.
struct Participant {
  std::string identity;
  std::string name;
  std::string metadata;  // JSON text
  std::string room;
};
std::string participant_token(const Keys& keys, const Participant& p, std::int64_t ttl_seconds, std::int64_t now);

// A short-lived token that administers one room (the room API's authorisation).
std::string room_admin_token(const Keys& keys, const std::string& room, std::int64_t now);

// The HTTP origin of the room API for the keys' address: ws -> http, wss -> https (the scheme and
// host:port only). nullopt for an address of another form.
struct Origin {
  bool tls = false;
  std::string host;
  std::string port;
};
std::optional<Origin> api_origin(const std::string& url);

// One room API call: POST /twirp/livekit.RoomService/<method> with a JSON body and the admin token.
// Throws std::runtime_error when the server cannot be reached or does not answer in time.
struct ApiAnswer {
  unsigned status = 0;
  std::string body;
};
ApiAnswer call_room_api(const Origin& origin, const std::string& method, const Json& body, const std::string& token,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace kavix::backend::functions::media
