// The rooms with their connected participants: drives each RoomState from the signalling
// messages, each participant's peer connections from the room's changes, and the room API's
// actions. Everything runs on one thread (the server's io thread); the media plane's events are
// posted there.
#pragma once

#include "livekit.pb.h"
#include "room.hpp"
#include "rtc.hpp"
#include "token.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavix::media {

// One participant's signalling connection.
class Link {
 public:
  virtual ~Link() = default;
  virtual void send(const livekit::SignalResponse& msg) = 0;
  // Ends the connection with a reason (sent as the WebSocket close reason); no message follows.
  virtual void close(std::string reason) = 0;
};

class Hub {
 public:
  explicit Hub(rtc::Engine& engine);

  // Admits a participant with a verified grant; answers its sid. The first message it gets is
  // `join`. A participant already present with that identity is disconnected (DUPLICATE_IDENTITY).
  std::string join(const Grant& grant, int client_protocol, bool auto_subscribe, std::shared_ptr<Link> link);
  // A signalling message from a participant. Answers an error text when the message is one the
  // server cannot accept, which ends that connection.
  std::optional<std::string> message(const std::string& sid, const livekit::SignalRequest& req);
  // The participant's connection ended (or it is removed): the others are told, its media released,
  // an empty room closed.
  void gone(const std::string& sid, livekit::DisconnectReason reason);

  // The room API.
  bool remove_participant(const std::string& room, const std::string& identity);
  std::optional<livekit::TrackInfo> mute_track(const std::string& room, const std::string& identity,
                                               const std::string& track_sid, bool muted);
  bool delete_room(const std::string& room);
  std::optional<std::vector<livekit::ParticipantInfo>> list_participants(const std::string& room) const;

  // Periodic work: active speakers (often) and connection quality (every few seconds).
  void tick_speakers();
  void tick_quality();

  // Closes every participant's media (at exit, before the engine goes).
  void shutdown();

  std::size_t rooms() const { return rooms_.size(); }
  std::size_t participants() const { return members_.size(); }

 private:
  struct Member {
    std::string sid, room, identity;
    std::shared_ptr<Link> link;
    std::shared_ptr<rtc::Peer> peer;
    OfferQueue queue;
    bool subscribe = true;
    std::vector<std::string> subscribed;  // track sids on its subscriber connection
  };
  struct Room {
    explicit Room(std::string name) : state(std::move(name)) {}
    RoomState state;
    std::map<std::string, rtc::ForwardPtr> forwards;  // by track sid
    std::map<std::string, float> speaking;            // participant sid -> level, while active
  };

  Member* member(const std::string& sid);
  Room* room_of(const Member& m);
  void broadcast(Room& room, const livekit::ParticipantInfo& info, const std::string& except);
  void send_to_room(Room& room, const livekit::SignalResponse& msg);
  void subscribe(Member& m, const std::string& track_sid, const rtc::ForwardPtr& fwd, const std::string& publisher_sid);
  void unsubscribe_all(Room& room, const std::string& track_sid);
  void renegotiate(Member& m);
  void make_offer(Member& m);
  void on_track(const std::string& sid, const std::string& cid, rtc::ForwardPtr fwd);
  void on_track_removed(const std::string& sid, const std::string& cid);
  void on_data(const std::string& sid, const std::string& label, const std::string& bytes);
  void kick(Member& m, livekit::DisconnectReason reason, const std::string& why,
            livekit::LeaveRequest::Action action = livekit::LeaveRequest::DISCONNECT);

  rtc::Engine& engine_;
  std::map<std::string, Room> rooms_;      // by name
  std::map<std::string, Member> members_;  // by participant sid
};

// The leave message the server sends before it ends a participant's connection.
livekit::SignalResponse leave_message(livekit::DisconnectReason reason, livekit::LeaveRequest::Action action);

}  // namespace kavix::media
