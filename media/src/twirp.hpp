// The room administration API: Twirp JSON calls under /twirp/livekit.RoomService/, each
// authorised by a token with roomAdmin for the room it names.
#pragma once

#include "hub.hpp"
#include "keys.hpp"

#include <string>
#include <string_view>

namespace kavix::media {

struct TwirpAnswer {
  int status = 200;
  std::string body;  // JSON
};

// `method` is what follows the service prefix, e.g. "RemoveParticipant".
TwirpAnswer twirp_call(Hub& hub, const MediaKeys& keys, std::string_view method, std::string_view authorization,
                       const std::string& body);

}  // namespace kavix::media
