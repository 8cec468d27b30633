/*
 * Holds the state of one room in memory and changes it without touching the network. Changing a
 * participant's tracks, or its leaving, raises that participant's version, and the clients' own
 * track ids sit in a side list that has to stay in step with the tracks. Lookups return pointers
 * into the participant list, which the next join or leave can invalidate. The offer queue keeps
 * its own state and knows no room, while data routing only reads one.
 */
#include "room.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace kavix::media {

std::string make_sid(std::string_view prefix) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[12];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source");
  std::string out(prefix);
  // The remainder picks one of 62 characters: byte 61 gives '9', 62 wraps to 'A' and 255 gives
  // 'H'.
  for (unsigned char ch : raw) out += alphabet[ch % 62];
  return out;
}

// Participant "PA_x" and track "TR_y" give "PA_x|TR_y".
std::string stream_id(std::string_view participant_sid, std::string_view track_sid) {
  std::string out(participant_sid);
  out += '|';
  out += track_sid;
  return out;
}

RoomState::RoomState(std::string name, std::int64_t now_seconds) {
  info_.set_sid(make_sid("RM_"));
  info_.set_name(std::move(name));
  info_.set_creation_time(now_seconds);
  info_.set_empty_timeout(0);
  info_.set_max_participants(0);
}

livekit::ParticipantInfo* RoomState::find(std::string_view sid) {
  for (auto& p : participants_) {
    if (p.sid() == sid) return &p;
  }
  return nullptr;
}

const livekit::ParticipantInfo* RoomState::by_sid(std::string_view sid) const {
  for (const auto& p : participants_) {
    if (p.sid() == sid) return &p;
  }
  return nullptr;
}

const livekit::ParticipantInfo* RoomState::by_identity(std::string_view identity) const {
  for (const auto& p : participants_) {
    if (p.identity() == identity) return &p;
  }
  return nullptr;
}

const livekit::ParticipantInfo* RoomState::publisher_of(std::string_view track_sid) const {
  for (const auto& p : participants_) {
    for (const auto& t : p.tracks()) {
      if (t.sid() == track_sid) return &p;
    }
  }
  return nullptr;
}

// Does not look for an identity already present, so the caller has to remove the earlier
// participant first. The returned reference points into the vector and holds only until the next
// join or leave.
const livekit::ParticipantInfo& RoomState::join(const Grant& grant, int client_protocol, std::string sid,
                                                std::int64_t now_seconds) {
  livekit::ParticipantInfo p;
  p.set_sid(std::move(sid));
  p.set_identity(grant.identity);
  p.set_name(grant.name);
  p.set_metadata(grant.metadata);
  p.set_state(livekit::ParticipantInfo::ACTIVE);
  p.set_version(1);
  p.set_joined_at(now_seconds);
  p.set_joined_at_ms(now_seconds * 1000);
  p.set_client_protocol(client_protocol);
  auto* perm = p.mutable_permission();
  perm->set_can_publish(grant.can_publish);
  perm->set_can_subscribe(grant.can_subscribe);
  perm->set_can_publish_data(grant.can_publish_data);
  perm->set_hidden(grant.hidden);
  if (grant.can_publish) {
    for (auto s : {livekit::CAMERA, livekit::MICROPHONE, livekit::SCREEN_SHARE, livekit::SCREEN_SHARE_AUDIO}) {
      perm->add_can_publish_sources(s);
    }
  }
  participants_.push_back(std::move(p));
  info_.set_num_participants(static_cast<std::uint32_t>(participants_.size()));
  return participants_.back();
}

const livekit::TrackInfo* RoomState::add_track(std::string_view participant_sid, const livekit::AddTrackRequest& req,
                                               std::string track_sid) {
  auto* p = find(participant_sid);
  if (!p || !p->permission().can_publish()) return nullptr;
  auto* t = p->add_tracks();
  t->set_sid(std::move(track_sid));
  t->set_type(req.type());
  t->set_name(req.name());
  t->set_source(req.source());
  t->set_muted(req.muted());
  t->set_width(req.width());
  t->set_height(req.height());
  t->set_simulcast(false);
  t->set_disable_dtx(req.disable_dtx());
  t->set_stereo(req.stereo());
  t->set_disable_red(req.disable_red());
  t->set_stream(req.stream());
  // Media arrives under the client's own id, so this entry is what lets track_by_cid find the
  // track's sid later.
  cids_.push_back({std::string(participant_sid), req.cid(), t->sid()});
  *t->mutable_layers() = req.layers();
  for (const auto f : req.audio_features()) t->add_audio_features(static_cast<livekit::AudioTrackFeature>(f));
  t->set_mime_type(req.type() == livekit::VIDEO ? "video/VP8" : "audio/opus");
  p->set_is_publisher(true);
  p->set_version(p->version() + 1);
  return t;
}

const livekit::TrackInfo* RoomState::track_by_cid(std::string_view participant_sid, std::string_view cid) const {
  const auto* p = by_sid(participant_sid);
  if (!p) return nullptr;
  for (const auto& c : cids_) {
    // Client ids are matched per participant: two participants may use the same cid without
    // meeting here.
    if (c.participant_sid != participant_sid || c.cid != cid) continue;
    for (const auto& t : p->tracks()) {
      if (t.sid() == c.track_sid) return &t;
    }
  }
  return nullptr;
}

std::optional<livekit::TrackInfo> RoomState::remove_track(std::string_view participant_sid,
                                                          std::string_view track_sid) {
  auto* p = find(participant_sid);
  if (!p) return std::nullopt;
  auto* tracks = p->mutable_tracks();
  for (int i = 0; i < tracks->size(); ++i) {
    if (tracks->Get(i).sid() != track_sid) continue;
    // Copied before the deletion, which destroys the stored track; the caller gets its last state.
    livekit::TrackInfo gone = tracks->Get(i);
    tracks->DeleteSubrange(i, 1);
    std::erase_if(cids_, [&](const auto& c) { return c.track_sid == track_sid; });
    p->set_version(p->version() + 1);
    return gone;
  }
  return std::nullopt;
}

const livekit::TrackInfo* RoomState::set_muted(std::string_view participant_sid, std::string_view track_sid,
                                               bool muted) {
  auto* p = find(participant_sid);
  if (!p) return nullptr;
  for (auto& t : *p->mutable_tracks()) {
    if (t.sid() != track_sid) continue;
    t.set_muted(muted);
    // The version goes up even when the track already had this mute state.
    p->set_version(p->version() + 1);
    return &t;
  }
  return nullptr;
}

std::optional<livekit::ParticipantInfo> RoomState::leave(std::string_view sid_view, livekit::DisconnectReason reason) {
  const std::string sid(sid_view);  // the view may point into the participant removed here
  const auto it =
      std::find_if(participants_.begin(), participants_.end(), [&](const auto& p) { return p.sid() == sid; });
  if (it == participants_.end()) return std::nullopt;
  // Taken out before the erase so that the final state can still be announced. A participant at
  // version 3 leaves with version 4, so receivers can tell this update is newer than the last one.
  livekit::ParticipantInfo last = std::move(*it);
  participants_.erase(it);
  std::erase_if(cids_, [&](const auto& c) { return c.participant_sid == sid; });
  info_.set_num_participants(static_cast<std::uint32_t>(participants_.size()));
  last.set_state(livekit::ParticipantInfo::DISCONNECTED);
  last.set_disconnect_reason(reason);
  last.set_version(last.version() + 1);
  return last;
}

// With an offer in flight, any number of changes leave a single mark. Example: the first change
// answers true and offer 1 is made; two more answer false; the answer to 1 then asks for one
// offer, number 2, that covers both.
bool OfferQueue::change() {
  if (in_flight_) {
    waiting_ = true;
    return false;
  }
  in_flight_ = true;
  return true;
}

bool OfferQueue::answered(std::uint32_t id) {
  // A late or repeated answer is dropped here. Once next_id() has moved on to 2, another answer to
  // 1 no longer matches.
  if (!in_flight_ || id != id_) return false;
  in_flight_ = false;
  if (!waiting_) return false;
  waiting_ = false;
  // Marked in flight again at once, so the caller must take next_id() and make the offer now;
  // changes from here on wait for that one.
  in_flight_ = true;
  return true;
}

std::optional<DataRoute> route_data(const RoomState& room, std::string_view sender_sid, std::string_view raw) {
  const auto* sender = room.by_sid(sender_sid);
  if (!sender || !sender->permission().can_publish_data()) return std::nullopt;
  livekit::DataPacket packet;
  if (!packet.ParseFromArray(raw.data(), static_cast<int>(raw.size()))) return std::nullopt;
  // Speaker lists come from the server only.
  if (packet.value_case() == livekit::DataPacket::kSpeaker) return std::nullopt;
  // Overwrites whatever identity and sid the client wrote, so recipients see the real sender.
  packet.set_participant_identity(sender->identity());
  packet.set_participant_sid(sender->sid());
  std::vector<std::string> to(packet.destination_identities().begin(), packet.destination_identities().end());
  if (packet.has_user()) {
    auto* user = packet.mutable_user();
    user->set_participant_identity(sender->identity());
    user->set_participant_sid(sender->sid());
    // The user packet's own destinations count only when the outer packet names none.
    if (to.empty()) to.assign(user->destination_identities().begin(), user->destination_identities().end());
  }
  DataRoute route;
  for (const auto& p : room.participants()) {
    // The sender is skipped even when it names itself. With A, B and C in the room, a packet from
    // A to [A, B] reaches B, and one without destinations reaches B and C.
    if (p.sid() == sender->sid()) continue;
    if (!to.empty() && std::find(to.begin(), to.end(), p.identity()) == to.end()) continue;
    route.recipients.push_back(p.sid());
  }
  // Serialised after the stamping. The recipient list may be empty, for example when no
  // destination is present, and the route is still returned.
  route.bytes = packet.SerializeAsString();
  return route;
}

}  // namespace kavix::media
