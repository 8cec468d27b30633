// Access tokens: HS256 JSON web tokens signed with the media secret, carrying the identity and
// a `video` grant. Checked here without the network so the rules can be tested directly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavix::media {

struct Grant {
  std::string identity;  // `sub`
  std::string name;
  std::string metadata;
  std::string room;
  bool room_join = false;
  bool room_admin = false;
  bool can_publish = false;
  bool can_subscribe = false;
  bool can_publish_data = false;
  bool hidden = false;
  std::string attributes_json = "{}";  // `attributes`, a JSON object of strings
};

// A refused token; `what()` is the Spanish message the client shows.
struct TokenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Verifies signature, issuer (the API key) and validity time; `now` in seconds since the epoch.
// Throws TokenError.
Grant verify_token(std::string_view api_key, std::string_view secret, std::string_view token, std::int64_t now);

// What joining needs on top of a valid token: an identity, roomJoin and a room.
void check_join(const Grant& g);
// What the room API needs: roomAdmin for exactly that room.
void check_admin(const Grant& g, std::string_view room);

// For tests and tools: signs `claims_json` (a JSON object) with the secret.
std::string sign_token(std::string_view secret, std::string_view claims_json);

std::string base64url_encode(std::string_view bytes);
std::string base64url_decode(std::string_view text);  // throws TokenError on a bad character

}  // namespace kavix::media
