// The room model without the network: participants and their versions, published tracks, the
// subscriber offer queue, stream ids and the routing and stamping of data packets. The server keeps
// one RoomState per room name and drives it from one thread.
#pragma once

#include "livekit.pb.h"
#include "token.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::media {

// "PA_", "TR_" or "RM_" followed by 12 random letters and digits.
std::string make_sid(std::string_view prefix);

// The stream id a subscriber sees for a forwarded track: the client reads the publisher and the
// track from it.
std::string stream_id(std::string_view participant_sid, std::string_view track_sid);

class RoomState {
 public:
  explicit RoomState(std::string name, std::int64_t now_seconds = 0);

  const livekit::Room& info() const { return info_; }
  const std::vector<livekit::ParticipantInfo>& participants() const { return participants_; }

  // Adds a participant (state ACTIVE, version 1) with the permissions of its grant.
  const livekit::ParticipantInfo& join(const Grant& grant, int client_protocol, std::string sid,
                                       std::int64_t now_seconds = 0);
  const livekit::ParticipantInfo* by_sid(std::string_view sid) const;
  const livekit::ParticipantInfo* by_identity(std::string_view identity) const;
  // The publisher of a track, or null.
  const livekit::ParticipantInfo* publisher_of(std::string_view track_sid) const;

  // Records a track announced by `addTrack` under a new sid; every change of a participant
  // raises its version by one. Null when the participant is unknown or may not publish.
  const livekit::TrackInfo* add_track(std::string_view participant_sid, const livekit::AddTrackRequest& req,
                                      std::string track_sid);
  // The track of that participant whose client id is `cid`, or null.
  const livekit::TrackInfo* track_by_cid(std::string_view participant_sid, std::string_view cid) const;
  // An unpublished track: gone from its participant, whose version goes up.
  std::optional<livekit::TrackInfo> remove_track(std::string_view participant_sid, std::string_view track_sid);
  const livekit::TrackInfo* set_muted(std::string_view participant_sid, std::string_view track_sid, bool muted);

  // Removes the participant and answers its last state: DISCONNECTED, the reason, the next version.
  std::optional<livekit::ParticipantInfo> leave(std::string_view sid, livekit::DisconnectReason reason);

  bool empty() const { return participants_.empty(); }

 private:
  livekit::ParticipantInfo* find(std::string_view sid);
  livekit::Room info_;
  std::vector<livekit::ParticipantInfo> participants_;  // in joining order
  struct ClientId {
    std::string participant_sid, cid, track_sid;
  };
  std::vector<ClientId> cids_;  // the client's own id of each published track
};

// The subscriber connection's offers: one in flight at a time, changes made meanwhile folded into
// the next one, answers to anything but the offer in flight ignored.
class OfferQueue {
 public:
  // Something changed; true when an offer should be made now (with `next_id()`).
  bool change();
  std::uint32_t next_id() { return ++id_; }
  // An answer with this id arrived; true when it settles the offer in flight and changes are
  // waiting, so that the next offer must be made now.
  bool answered(std::uint32_t id);
  // The offer could not be made; the next change starts a new one.
  void failed() { in_flight_ = false; }
  bool in_flight() const { return in_flight_; }
  std::uint32_t id() const { return id_; }

 private:
  std::uint32_t id_ = 0;
  bool in_flight_ = false;
  bool waiting_ = false;
};

struct DataRoute {
  std::string bytes;                    // the stamped packet
  std::vector<std::string> recipients;  // participant sids
};

// A data packet from a participant: decoded, stamped with the sender's identity and sid (also its
// user packet), routed to its destination identities, or else to everyone but the sender. Null when
// the packet is malformed, the sender unknown or not allowed to send data, or the packet of a kind
// only the server may send.
std::optional<DataRoute> route_data(const RoomState& room, std::string_view sender_sid, std::string_view raw);

}  // namespace kavix::media
