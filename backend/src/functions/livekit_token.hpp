// The function `livekit-token`: the join grant of a meeting (an access token of the media server
// for the meeting's room) and the host actions end, remove and mute, which the backend carries out
// through the media server's room API once the caller is known to administer the meeting.
// Answers are JSON; refusals are {"error": <Spanish text>, "code": <kind>}, `quota` when the
// company's video minutes are used up.
//
// A guest from outside the company joins without an account: the request names its guest id and
// the secret it was given when it asked to enter ({"meeting_id", "action": "join", "guest_id",
// "guest_secret"}), and the grant's identity is `guest-<guest id>`.
#pragma once

#include "functions.hpp"
#include "media.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace kavix::backend::functions::livekit {

struct TokenRequest {
  std::string meeting_id;
  std::string action;  // join, end, remove, mute
  std::string identity;
  std::string track_sid;
  bool muted = true;
  std::string guest_id;  // set for a guest's join only
  std::string guest_secret;
};

// The request from the body, or the Spanish reason it is not one.
std::variant<TokenRequest, std::string> parse_request(const Json& body);

Response refusal(http::status status, const std::string& message, const std::string& code, unsigned version);

// The room API call of a host action (end, remove, mute).
struct RoomCall {
  std::string method;
  Json body;
};
RoomCall room_call(const TokenRequest& r);

// Carries out a host action whose caller was already found to administer the meeting: the room
// API call with a roomAdmin token for the meeting's room, and the answer to give the caller.
Response perform_host_action(const media::Keys& keys, const TokenRequest& r, unsigned version, std::int64_t now);

// The registered handler.
Response handle(const Call& c);

}  // namespace kavix::backend::functions::livekit
