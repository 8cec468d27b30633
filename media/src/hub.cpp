/*
 * Keeps the rooms of a media server and turns client signaling, media engine events and
 * administrative calls into room changes and messages to clients. join enters a member under a
 * fresh sid, and later requests and callbacks find it again by that sid, doing nothing once it is
 * gone. A publisher's incoming track becomes a forward in its room and is added to the
 * subscribers' connections, with a queue per member deciding when an offer goes out. Individual
 * departures end in gone, which frees the member and perhaps its room, so references to either
 * must not be used afterwards. No lock is taken here, so calls and callbacks that touch this state
 * must not run at the same time.
 */
#include "hub.hpp"

#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace kavix::media {

namespace {

constexpr char kServerVersion[] = "1.9.0";
constexpr int kProtocol = 16;
constexpr int kPingInterval = 5;
constexpr int kPingTimeout = 15;
constexpr std::size_t kMaxTracksPerParticipant = 8;
// Loudness above which a microphone counts as speaking (root mean square, 0..1). Browsers' noise
// suppression leaves a test tone at about 0.001-0.01, silence well under 0.0001.
constexpr double kSpeakingLevel = 0.0002;

// Uses the wall clock, not a steady one, because the values are sent to clients and also give the
// join time.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Reconnecting is allowed for any action but DISCONNECT, so a RECONNECT leave carries
// can_reconnect = true.
livekit::SignalResponse leave_message(livekit::DisconnectReason reason, livekit::LeaveRequest::Action action) {
  livekit::SignalResponse msg;
  auto* leave = msg.mutable_leave();
  leave->set_can_reconnect(action != livekit::LeaveRequest::DISCONNECT);
  leave->set_reason(reason);
  leave->set_action(action);
  return msg;
}

Hub::Hub(rtc::Engine& engine) : engine_(engine) {}

// The pointer lives as long as the entry in members_. Deferred work keeps the sid and looks it up
// again instead of holding the pointer.
Hub::Member* Hub::member(const std::string& sid) {
  const auto it = members_.find(sid);
  return it == members_.end() ? nullptr : &it->second;
}

Hub::Room* Hub::room_of(const Member& m) {
  const auto it = rooms_.find(m.room);
  return it == rooms_.end() ? nullptr : &it->second;
}

// A hidden participant's changes are announced to nobody. An empty except matches no sid, so the
// update then reaches the participant it describes as well.
void Hub::broadcast(Room& room, const livekit::ParticipantInfo& info, const std::string& except) {
  if (info.permission().hidden()) return;
  livekit::SignalResponse msg;
  *msg.mutable_update()->add_participants() = info;
  for (const auto& p : room.state.participants()) {
    if (p.sid() == except) continue;
    if (auto* m = member(p.sid())) m->link->send(msg);
  }
}

void Hub::send_to_room(Room& room, const livekit::SignalResponse& msg) {
  for (const auto& p : room.state.participants()) {
    if (auto* m = member(p.sid())) m->link->send(msg);
  }
}

std::string Hub::join(const Grant& grant, int client_protocol, bool auto_subscribe, std::shared_ptr<Link> link) {
  // The earlier connection of the same identity goes first (which may close the room).
  if (const auto r = rooms_.find(grant.room); r != rooms_.end()) {
    // The kick runs through gone, which erases the old member and, if it was the last one, the
    // room. Neither r nor old may be used after it.
    if (const auto* old = r->second.state.by_identity(grant.identity)) {
      if (auto* m = member(old->sid())) kick(*m, livekit::DUPLICATE_IDENTITY, "identidad conectada desde otro lugar");
    }
  }
  // Looks the room up afresh, since the kick above may have erased it; an existing room is left as
  // it is.
  auto [it, created] = rooms_.try_emplace(grant.room, grant.room);
  Room& room = it->second;
  if (created) std::cerr << "kavix-media: sala abierta " << room.state.info().sid() << "\n";
  // The sid is made before the peer because the event callbacks capture it.
  const std::string sid = make_sid("PA_");
  rtc::PeerEvents events;
  // Callbacks hold the sid rather than the Member, which may have left by the time they run; the
  // lookup then fails and the event is dropped. They also hold this, so the hub must outlive them.
  events.candidate = [this, sid](rtc::Target target, rtc::Candidate c) {
    auto* m = member(sid);
    if (!m) return;
    livekit::SignalResponse msg;
    auto* t = msg.mutable_trickle();
    t->set_candidateinit(
        nlohmann::json{{"candidate", c.line}, {"sdpMid", c.mid}, {"sdpMLineIndex", c.mline_index}}.dump());
    t->set_target(target == rtc::Target::publisher ? livekit::PUBLISHER : livekit::SUBSCRIBER);
    m->link->send(msg);
  };
  events.track = [this, sid](std::string cid, rtc::ForwardPtr fwd) { on_track(sid, cid, std::move(fwd)); };
  events.track_removed = [this, sid](std::string cid) { on_track_removed(sid, cid); };
  events.data = [this, sid](std::string label, std::string bytes) { on_data(sid, label, bytes); };
  // A failed media connection is not repaired here: the client is told to join afresh at once.
  events.failed = [this, sid](rtc::Target) {
    // The target is ignored: losing either the publisher or the subscriber connection ends the
    // whole membership.
    if (auto* m = member(sid))
      kick(*m, livekit::MEDIA_FAILURE, "la conexión de medios falló", livekit::LeaveRequest::RECONNECT);
  };
  auto peer = engine_.peer(std::move(events));
  if (!peer) throw std::runtime_error("no se pudo crear la conexión de medios");

  // Whole seconds: 1800000000123 ms becomes 1800000000.
  const auto now = now_ms() / 1000;
  const auto& info = room.state.join(grant, client_protocol, sid, now);
  Member& m = members_[sid];
  m.sid = sid;
  m.room = grant.room;
  m.identity = grant.identity;
  m.link = std::move(link);
  m.peer = std::move(peer);
  // Needs both the client's wish and the grant. The flag governs the tracks already in the room,
  // added below, and those that on_track brings later.
  m.subscribe = auto_subscribe && grant.can_subscribe;

  livekit::SignalResponse msg;
  auto* j = msg.mutable_join();
  *j->mutable_room() = room.state.info();
  *j->mutable_participant() = info;
  for (const auto& p : room.state.participants()) {
    if (p.sid() != sid && !p.permission().hidden()) *j->add_other_participants() = p;
  }
  j->set_server_version(kServerVersion);
  auto* si = j->mutable_server_info();
  si->set_edition(livekit::ServerInfo::Standard);
  si->set_version(kServerVersion);
  si->set_protocol(kProtocol);
  j->set_subscriber_primary(false);
  j->set_ping_interval(kPingInterval);
  j->set_ping_timeout(kPingTimeout);
  // Must go out before the subscriptions below, which can trigger offers: a LiveKit client expects
  // the join response first.
  m.link->send(msg);
  broadcast(room, info, sid);
  std::cerr << "kavix-media: " << sid << " entra en " << room.state.info().sid() << "\n";

  if (m.subscribe) {
    // Picks up tracks whose media arrived before this member did; later ones come through
    // on_track.
    for (const auto& [track_sid, fwd] : room.forwards) {
      if (const auto* pub = room.state.publisher_of(track_sid)) subscribe(m, track_sid, fwd, pub->sid());
    }
  }
  return sid;
}

// Does nothing for the member's own track or one it already has, so offering the same track twice
// is harmless. A new track changes the connection and therefore asks for a renegotiation.
void Hub::subscribe(Member& m, const std::string& track_sid, const rtc::ForwardPtr& fwd,
                    const std::string& publisher_sid) {
  if (publisher_sid == m.sid || std::find(m.subscribed.begin(), m.subscribed.end(), track_sid) != m.subscribed.end()) {
    return;
  }
  m.peer->add_track(track_sid, fwd, stream_id(publisher_sid, track_sid));
  m.subscribed.push_back(track_sid);
  renegotiate(m);
}

// Callers pass a copy of the sid: a reference to the key inside forwards would die with the erase
// on the first line. Members that never had the track are passed over and get no new offer.
void Hub::unsubscribe_all(Room& room, const std::string& track_sid) {
  room.forwards.erase(track_sid);
  for (const auto& p : room.state.participants()) {
    auto* m = member(p.sid());
    if (!m) continue;
    const auto it = std::find(m->subscribed.begin(), m->subscribed.end(), track_sid);
    if (it == m->subscribed.end()) continue;
    m->subscribed.erase(it);
    m->peer->remove_track(track_sid);
    renegotiate(*m);
  }
}

void Hub::renegotiate(Member& m) {
  // When change() returns false no offer is made now; the handling of the client's next answer
  // makes one if the queue asks for it.
  if (m.queue.change()) make_offer(m);
}

void Hub::make_offer(Member& m) {
  // The id is drawn before the asynchronous offer starts and travels with it, so that the client's
  // answer can be matched to this offer.
  const auto id = m.queue.next_id();
  m.peer->offer([this, sid = m.sid, id](std::string sdp, std::string error) {
    // This m is a new lookup that hides the outer reference, which may no longer be valid when the
    // offer is ready.
    auto* m = member(sid);
    if (!m) return;
    if (!error.empty()) {
      std::cerr << "kavix-media: " << sid << ": no se pudo ofrecer: " << error << "\n";
      // Nothing was sent, so no answer will ever settle this offer; the queue has to be told.
      m->queue.failed();
      return;
    }
    livekit::SignalResponse msg;
    auto* o = msg.mutable_offer();
    o->set_type("offer");
    o->set_sdp(sdp);
    o->set_id(id);
    m->link->send(msg);
  });
}

// A returned text is the reason a request was refused. nullopt covers both handled requests and
// ignored ones, including any from a sid that has already left.
std::optional<std::string> Hub::message(const std::string& sid, const livekit::SignalRequest& req) {
  auto* m = member(sid);
  if (!m) return std::nullopt;
  Room* room = room_of(*m);
  if (!room) return std::nullopt;
  using R = livekit::SignalRequest;
  switch (req.message_case()) {
    case R::kOffer: {
      const auto id = req.offer().id();
      m->peer->answer(req.offer().sdp(), [this, sid, id](std::string sdp, std::string error) {
        auto* m = member(sid);
        if (!m) return;
        // A rejected offer costs the client its membership, whereas a rejected answer below is
        // merely logged.
        if (!error.empty()) {
          std::cerr << "kavix-media: " << sid << ": oferta rechazada: " << error << "\n";
          return kick(*m, livekit::STATE_MISMATCH, "oferta no válida");
        }
        livekit::SignalResponse msg;
        auto* a = msg.mutable_answer();
        a->set_type("answer");
        a->set_sdp(sdp);
        a->set_id(id);
        m->link->send(msg);
      });
      return std::nullopt;
    }
    case R::kAnswer: {
      // Protobuf reads an unset id as 0, so an answer without one is taken to belong to the offer
      // in flight.
      const auto id = req.answer().id();
      // An answer to an offer that is no longer the one in flight changes nothing.
      if (!m->queue.in_flight() || (id != 0 && id != m->queue.id())) return std::nullopt;
      const auto current = m->queue.id();
      m->peer->accept(req.answer().sdp(), [this, sid, current](std::string error) {
        auto* m = member(sid);
        if (!m) return;
        if (!error.empty()) std::cerr << "kavix-media: " << sid << ": respuesta rechazada: " << error << "\n";
        // Reached after a rejected answer too, so the queue does not go on waiting for it. A true
        // result means another offer is due, which is made at once.
        if (m->queue.answered(current)) make_offer(*m);
      });
      return std::nullopt;
    }
    case R::kTrickle: {
      nlohmann::json init;
      try {
        init = nlohmann::json::parse(req.trickle().candidateinit());
      } catch (const nlohmann::json::exception&) {
        return "candidato ICE mal formado";
      }
      // Text such as 5 or [] is valid JSON and parses, but value() below throws on anything that
      // is not an object.
      if (!init.is_object()) return "candidato ICE mal formado";
      rtc::Candidate c;
      c.line = init.value("candidate", "");
      if (c.line.empty()) return std::nullopt;  // the end of the candidates
      // Browsers may send null here, so the type is checked before reading. With a null sdpMid and
      // no index, the candidate gets an empty mid and index 0.
      c.mid = init.contains("sdpMid") && init["sdpMid"].is_string() ? init["sdpMid"].get<std::string>() : "";
      c.mline_index = init.contains("sdpMLineIndex") && init["sdpMLineIndex"].is_number_integer()
                          ? init["sdpMLineIndex"].get<int>()
                          : 0;
      m->peer->add_candidate(
          req.trickle().target() == livekit::SUBSCRIBER ? rtc::Target::subscriber : rtc::Target::publisher,
          std::move(c));
      return std::nullopt;
    }
    case R::kAddTrack: {
      const auto* p = room->state.by_sid(sid);
      if (!p || !p->permission().can_publish()) return "no tiene permiso para publicar";
      // Counts the tracks already announced: with eight in place, the ninth is refused.
      if (static_cast<std::size_t>(p->tracks_size()) >= kMaxTracksPerParticipant) return "demasiadas pistas publicadas";
      // The cid is the key by which on_track and on_track_removed find the announced track, so it
      // must be present and unique for this participant.
      if (req.add_track().cid().empty() || room->state.track_by_cid(sid, req.add_track().cid())) {
        return "pista publicada dos veces";
      }
      const auto* t = room->state.add_track(sid, req.add_track(), make_sid("TR_"));
      livekit::SignalResponse msg;
      msg.mutable_track_published()->set_cid(req.add_track().cid());
      *msg.mutable_track_published()->mutable_track() = *t;
      m->link->send(msg);
      broadcast(*room, *room->state.by_sid(sid), sid);
      return std::nullopt;
    }
    case R::kMute: {
      if (room->state.set_muted(sid, req.mute().sid(), req.mute().muted())) {
        broadcast(*room, *room->state.by_sid(sid), sid);
      }
      return std::nullopt;
    }
    case R::kLeave:
      m->link->close("el participante salió");
      // Frees m, so it comes after the last use of the link. Unlike kick, this path sends no leave
      // message, since the client asked to go.
      gone(sid, livekit::CLIENT_INITIATED);
      return std::nullopt;
    case R::kPing: {
      livekit::SignalResponse msg;
      msg.set_pong(now_ms());
      m->link->send(msg);
      return std::nullopt;
    }
    case R::kPingReq: {
      livekit::SignalResponse msg;
      // Echoes the client's own timestamp, which lets it work out the round trip without comparing
      // clocks.
      msg.mutable_pong_resp()->set_last_ping_timestamp(req.ping_req().timestamp());
      msg.mutable_pong_resp()->set_timestamp(now_ms());
      m->link->send(msg);
      return std::nullopt;
    }
    case R::MESSAGE_NOT_SET:
      return "mensaje de señalización desconocido";
    default:
      // Subscription choices, track settings, layers, state sync, metadata: every track is sent
      // to every subscriber at the one quality received, so these change nothing here.
      return std::nullopt;
  }
}

// The track must have been announced through an add-track request with the same cid; media without
// one is logged and not forwarded. The forward is stored under the track's sid so that later
// joiners find it too.
void Hub::on_track(const std::string& sid, const std::string& cid, rtc::ForwardPtr fwd) {
  auto* m = member(sid);
  if (!m) return;
  Room* room = room_of(*m);
  const auto* t = room ? room->state.track_by_cid(sid, cid) : nullptr;
  if (!t) {
    std::cerr << "kavix-media: " << sid << ": pista sin anunciar\n";
    return;
  }
  const std::string track_sid = t->sid();
  room->forwards[track_sid] = fwd;
  for (const auto& p : room->state.participants()) {
    auto* other = member(p.sid());
    if (other && other->sid != sid && other->subscribe) subscribe(*other, track_sid, fwd, sid);
  }
}

void Hub::on_track_removed(const std::string& sid, const std::string& cid) {
  auto* m = member(sid);
  if (!m) return;
  Room* room = room_of(*m);
  const auto* t = room ? room->state.track_by_cid(sid, cid) : nullptr;
  if (!t) return;
  // Copied because remove_track drops the entry that t points to, while the sid is still needed
  // for the subscribers and the message.
  const std::string track_sid = t->sid();
  room->state.remove_track(sid, track_sid);
  unsubscribe_all(*room, track_sid);
  livekit::SignalResponse msg;
  msg.mutable_track_unpublished()->set_track_sid(track_sid);
  m->link->send(msg);
  broadcast(*room, *room->state.by_sid(sid), sid);
}

void Hub::on_data(const std::string& sid, const std::string& label, const std::string& bytes) {
  auto* m = member(sid);
  if (!m) return;
  Room* room = room_of(*m);
  if (!room) return;
  // The routing decides both the recipients and the bytes they get, which is why route->bytes is
  // sent and not the input. No route means the packet is dropped.
  const auto route = route_data(room->state, sid, bytes);
  if (!route) return;
  for (const auto& to : route->recipients) {
    if (auto* r = member(to)) r->peer->send_data(label, route->bytes);
  }
}

// The leave message goes before the close so that the client learns the reason. The sid is copied
// because gone takes a reference and erases the Member holding it; m is invalid once this returns.
void Hub::kick(Member& m, livekit::DisconnectReason reason, const std::string& why,
               livekit::LeaveRequest::Action action) {
  m.link->send(leave_message(reason, action));
  m.link->close(why);
  gone(std::string(m.sid), reason);
}

// A second call for the same sid finds no member and returns, so several paths may report the same
// departure.
void Hub::gone(const std::string& sid, livekit::DisconnectReason reason) {
  const auto mit = members_.find(sid);
  if (mit == members_.end()) return;
  Member& m = mit->second;
  m.peer->close();
  const auto rit = rooms_.find(m.room);
  if (rit != rooms_.end()) {
    Room& room = rit->second;
    // The track sids are collected first, because leave takes the participant and its track list
    // out of the room.
    std::vector<std::string> tracks;
    if (const auto* p = room.state.by_sid(sid)) {
      for (const auto& t : p->tracks()) tracks.push_back(t.sid());
    }
    const auto last = room.state.leave(sid, reason);
    room.speaking.erase(sid);
    // The leaver is already out of the participant list, so new offers go to the remaining
    // subscribers only.
    for (const auto& t : tracks) unsubscribe_all(room, t);
    if (last) broadcast(room, *last, sid);
  }
  std::cerr << "kavix-media: " << sid << " sale (" << livekit::DisconnectReason_Name(reason) << ")\n";
  m.link->close("desconectado");
  // Comes after the last use of m, which this destroys.
  members_.erase(mit);
  if (rit != rooms_.end() && rit->second.state.empty()) {
    std::cerr << "kavix-media: sala cerrada " << rit->second.state.info().sid() << "\n";
    rooms_.erase(rit);
    // A call's codecs leave hundreds of megabytes freed but still held by the allocator; give them back.
    if (rooms_.empty()) ::malloc_trim(0);
  }
}

bool Hub::remove_participant(const std::string& room, const std::string& identity) {
  const auto it = rooms_.find(room);
  if (it == rooms_.end()) return false;
  const auto* p = it->second.state.by_identity(identity);
  auto* m = p ? member(p->sid()) : nullptr;
  if (!m) return false;
  kick(*m, livekit::PARTICIPANT_REMOVED, "quitado de la sala");
  return true;
}

std::optional<livekit::TrackInfo> Hub::mute_track(const std::string& room, const std::string& identity,
                                                  const std::string& track_sid, bool muted) {
  const auto it = rooms_.find(room);
  if (it == rooms_.end()) return std::nullopt;
  const auto* p = it->second.state.by_identity(identity);
  auto* m = p ? member(p->sid()) : nullptr;
  if (!m) return std::nullopt;
  const auto* t = it->second.state.set_muted(m->sid, track_sid, muted);
  if (!t) return std::nullopt;
  // Taken as a copy, so the caller's result does not depend on the room's later changes.
  livekit::TrackInfo out = *t;
  // The participant's own client mutes the track when asked; the others see the new state now.
  livekit::SignalResponse msg;
  msg.mutable_mute()->set_sid(track_sid);
  msg.mutable_mute()->set_muted(muted);
  m->link->send(msg);
  // The empty exception includes the muted participant, who gets the new state as well as the mute
  // request.
  broadcast(it->second, *it->second.state.by_sid(m->sid), "");
  return out;
}

bool Hub::delete_room(const std::string& room) {
  const auto it = rooms_.find(room);
  if (it == rooms_.end()) return false;
  // Each kick alters the participant list, so the sids are gathered before the first one.
  std::vector<std::string> sids;
  for (const auto& p : it->second.state.participants()) sids.push_back(p.sid());
  for (const auto& sid : sids) {
    if (auto* m = member(sid)) kick(*m, livekit::ROOM_DELETED, "la sala se cerró");
  }
  // Erases by name because the last kick may already have removed the room and left the iterator
  // dangling; erasing an absent key does nothing.
  rooms_.erase(room);
  return true;
}

// Tells a missing room, nullopt, from one with an empty list. Hidden participants are included.
std::optional<std::vector<livekit::ParticipantInfo>> Hub::list_participants(const std::string& room) const {
  const auto it = rooms_.find(room);
  if (it == rooms_.end()) return std::nullopt;
  return it->second.state.participants();
}

// A participant's level is that of the loudest unmuted audio track. A message goes out only when
// someone crosses the threshold in either direction.
void Hub::tick_speakers() {
  for (auto& [name, room] : rooms_) {
    livekit::SignalResponse msg;
    auto* changed = msg.mutable_speakers_changed();
    for (const auto& p : room.state.participants()) {
      double level = 0;
      for (const auto& t : p.tracks()) {
        if (t.type() != livekit::AUDIO || t.muted()) continue;
        const auto f = room.forwards.find(t.sid());
        // An announced track has no forward until its media arrives, and counts as silent until
        // then.
        if (f != room.forwards.end()) level = std::max(level, f->second->level());
      }
      const bool active = level > kSpeakingLevel;
      const bool was = room.speaking.count(p.sid()) > 0;
      // Loudness that varies while someone keeps speaking is not reported, nor is the stored level
      // refreshed.
      if (active == was) continue;
      auto* s = changed->add_speakers();
      s->set_sid(p.sid());
      // Scaled by ten and capped at 1: a measured 0.05 is sent as 0.5, and 0.2 as 1.
      s->set_level(active ? static_cast<float>(std::min(1.0, level * 10)) : 0.0f);
      s->set_active(active);
      if (active)
        room.speaking[p.sid()] = static_cast<float>(level);
      else
        room.speaking.erase(p.sid());
    }
    if (changed->speakers_size() > 0) send_to_room(room, msg);
  }
}

// Closes the peers while their members still exist. It bypasses gone, so clients get no leave
// message, and a callback arriving later finds no member.
void Hub::shutdown() {
  for (auto& [sid, m] : members_) m.peer->close();
  members_.clear();
  rooms_.clear();
}

void Hub::tick_quality() {
  for (auto& [name, room] : rooms_) {
    livekit::SignalResponse msg;
    auto* q = msg.mutable_connection_quality();
    for (const auto& p : room.state.participants()) {
      auto* u = q->add_updates();
      u->set_participant_sid(p.sid());
      // Every participant is given the same fixed rating; nothing is measured here.
      u->set_quality(livekit::EXCELLENT);
      u->set_score(5.0f);
    }
    if (q->updates_size() > 0) send_to_room(room, msg);
  }
}

}  // namespace kavix::media
