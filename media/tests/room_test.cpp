/*
 * Tests the room's rules as plain state, with no connections: participants and their versions, the
 * queue that spaces out offers, and the routing of data packets. Sids are passed in by the tests,
 * which keeps the expected values fixed. Refused changes are checked as well as accepted ones,
 * since a refusal must leave the state as it was.
 */
#include "room.hpp"

#include <gtest/gtest.h>

namespace kavix::media {
namespace {

// Passing false for data gives a participant who may publish and subscribe but not send data
// packets.
Grant grant(std::string identity, bool data = true) {
  Grant g;
  g.identity = std::move(identity);
  g.room = "sala";
  g.room_join = g.can_publish = g.can_subscribe = true;
  g.can_publish_data = data;
  return g;
}

livekit::AddTrackRequest add(std::string cid, livekit::TrackType type, livekit::TrackSource source) {
  livekit::AddTrackRequest r;
  r.set_cid(std::move(cid));
  r.set_type(type);
  r.set_source(source);
  r.set_width(640);
  r.set_height(360);
  return r;
}

TEST(RoomState, EveryChangeRaisesTheParticipantsVersion) {
  RoomState room("sala");
  const auto& ana = room.join(grant("ana"), 3, "PA_ana");
  EXPECT_EQ(ana.version(), 1u);
  EXPECT_EQ(ana.state(), livekit::ParticipantInfo::ACTIVE);
  EXPECT_TRUE(ana.permission().can_publish_data());
  EXPECT_EQ(ana.client_protocol(), 3);

  std::uint32_t last = 1;
  // Compares with the version seen at the previous step and then moves the mark. It asks only for
  // growth, not for steps of exactly one.
  auto grew = [&](const char* step) {
    const auto v = room.by_sid("PA_ana")->version();
    EXPECT_GT(v, last) << step;
    last = v;
  };
  const auto* cam = room.add_track("PA_ana", add("cid-cam", livekit::VIDEO, livekit::CAMERA), "TR_cam");
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(room.by_sid("PA_ana")->is_publisher());
  grew("publish camera");
  room.add_track("PA_ana", add("cid-mic", livekit::AUDIO, livekit::MICROPHONE), "TR_mic");
  grew("publish microphone");
  EXPECT_EQ(room.track_by_cid("PA_ana", "cid-mic")->sid(), "TR_mic");
  ASSERT_NE(room.set_muted("PA_ana", "TR_mic", true), nullptr);
  // Index 1 is the microphone, added after the camera.
  EXPECT_TRUE(room.by_sid("PA_ana")->tracks(1).muted());
  grew("mute");
  ASSERT_TRUE(room.remove_track("PA_ana", "TR_cam"));
  EXPECT_EQ(room.by_sid("PA_ana")->tracks_size(), 1);
  EXPECT_EQ(room.track_by_cid("PA_ana", "cid-cam"), nullptr);
  grew("unpublish");
  // The participant is already out of the room here, so leave() hands back the final state, with a
  // version above the last one, for the others to be told.
  const auto gone = room.leave("PA_ana", livekit::PARTICIPANT_REMOVED);
  ASSERT_TRUE(gone);
  EXPECT_GT(gone->version(), last);
  EXPECT_EQ(gone->state(), livekit::ParticipantInfo::DISCONNECTED);
  EXPECT_EQ(gone->disconnect_reason(), livekit::PARTICIPANT_REMOVED);
  EXPECT_TRUE(room.empty());
}

TEST(RoomState, RefusesChangesItCannotMake) {
  RoomState room("sala");
  Grant viewer = grant("eva");
  viewer.can_publish = false;
  room.join(viewer, 0, "PA_eva");
  EXPECT_EQ(room.add_track("PA_eva", add("c", livekit::VIDEO, livekit::CAMERA), "TR_x"), nullptr);
  // Still the version from joining: a refused track does not count as a change.
  EXPECT_EQ(room.by_sid("PA_eva")->version(), 1u);
  EXPECT_EQ(room.add_track("PA_nadie", add("c", livekit::VIDEO, livekit::CAMERA), "TR_x"), nullptr);
  EXPECT_EQ(room.set_muted("PA_eva", "TR_x", true), nullptr);
  EXPECT_FALSE(room.leave("PA_nadie", livekit::CLIENT_INITIATED));
}

TEST(RoomState, SidsAndStreamIds) {
  const auto a = make_sid("PA_"), b = make_sid("PA_");
  EXPECT_EQ(a.rfind("PA_", 0), 0u);
  // Three characters of prefix and twelve after it.
  EXPECT_EQ(a.size(), 15u);
  EXPECT_NE(a, b);
  // The client reads the publisher and the track from the stream id.
  EXPECT_EQ(stream_id("PA_abc", "TR_xyz"), "PA_abc|TR_xyz");
}

// Walks one queue through a whole exchange. The first change makes offer 1; the next two wait, and
// answer 7 matches nothing in flight. Answer 1 releases both waiting changes as offer 2, whose
// answer leaves nothing to send. The last change makes offer 3, which is why the id ends at 3.
TEST(OfferQueue, KeepsOneOfferInFlight) {
  OfferQueue q;
  struct Step {
    const char* what;
    int answer;  // 0: a change; otherwise an answer with that id
    bool offer_now;
  };
  // Ids count from 1: each offer made takes the next one.
  const Step steps[] = {
      {"first change offers", 0, true},
      {"a change while in flight waits", 0, false},
      {"and another", 0, false},
      {"a stale answer changes nothing", 7, false},
      {"the answer brings one offer for both changes", 1, true},
      {"its answer settles it", 2, false},
      {"a repeated answer changes nothing", 2, false},
      {"the next change offers again", 0, true},
  };
  for (const auto& s : steps) {
    const bool now = s.answer == 0 ? q.change() : q.answered(static_cast<std::uint32_t>(s.answer));
    EXPECT_EQ(now, s.offer_now) << s.what;
    // An id is taken only when the queue says to offer, so waiting changes and stale answers use
    // none up.
    if (now) q.next_id();
  }
  EXPECT_TRUE(q.in_flight());
  EXPECT_EQ(q.id(), 3u);
  // After a failure no answer will come; unless the offer is cleared, every later change would
  // wait for it.
  q.failed();
  EXPECT_TRUE(q.change()) << "a failed offer does not block the next";
}

// Three participants who may send data, and one who may not but can still receive it.
class DataRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    room.join(grant("ana"), 3, "PA_ana");
    room.join(grant("beto"), 3, "PA_beto");
    room.join(grant("carla"), 3, "PA_carla");
    room.join(grant("mudo", false), 3, "PA_mudo");
  }
  RoomState room{"sala"};
};

TEST_F(DataRouting, StampsTheSenderAndRoutes) {
  struct Case {
    const char* name;
    std::vector<std::string> to;       // destination identities on the packet
    std::vector<std::string> user_to;  // on its user packet
    bool text_stream;
    std::vector<std::string> want;
  };
  // Destinations can be named on the packet or on its user part, and naming none means everyone
  // but the sender. The recipients are compared as a list, so their order counts too: here it is
  // the order of joining.
  const Case cases[] = {
      {"everyone but the sender", {}, {}, false, {"PA_beto", "PA_carla", "PA_mudo"}},
      {"one destination", {"carla"}, {}, false, {"PA_carla"}},
      {"destinations named on the user packet", {}, {"beto", "mudo"}, false, {"PA_beto", "PA_mudo"}},
      {"an absent destination reaches nobody", {"nadie"}, {}, false, {}},
      {"the sender never gets its own", {"ana", "beto"}, {}, false, {"PA_beto"}},
      {"a text stream (chat) to everyone", {}, {}, true, {"PA_beto", "PA_carla", "PA_mudo"}},
  };
  for (const auto& c : cases) {
    livekit::DataPacket p;
    p.set_kind(livekit::DataPacket::RELIABLE);
    // A sender may claim to be anyone: the stamp replaces it.
    p.set_participant_identity("carla");
    for (const auto& d : c.to) p.add_destination_identities(d);
    // The header and the user packet are alternatives in the same message, so each case fills just
    // one of them.
    if (c.text_stream) {
      p.mutable_stream_header()->set_topic("lk.chat");
      p.mutable_stream_header()->set_stream_id("s1");
    } else {
      auto* u = p.mutable_user();
      u->set_topic("lk-chat-topic");
      u->set_payload("{}");
      u->set_participant_identity("carla");
      for (const auto& d : c.user_to) u->add_destination_identities(d);
    }
    // The sender is given by the sid passed here, ana's, whatever the packet claims.
    const auto route = route_data(room, "PA_ana", p.SerializeAsString());
    ASSERT_TRUE(route) << c.name;
    EXPECT_EQ(route->recipients, c.want) << c.name;
    livekit::DataPacket out;
    ASSERT_TRUE(out.ParseFromString(route->bytes)) << c.name;
    EXPECT_EQ(out.participant_identity(), "ana") << c.name;
    EXPECT_EQ(out.participant_sid(), "PA_ana") << c.name;
    // A user packet repeats the sender in its own fields, so the stamp must reach those as well as
    // the outer ones.
    if (!c.text_stream) {
      EXPECT_EQ(out.user().participant_identity(), "ana") << c.name;
      EXPECT_EQ(out.user().participant_sid(), "PA_ana") << c.name;
      EXPECT_EQ(out.user().payload(), "{}") << c.name;
    } else {
      EXPECT_EQ(out.stream_header().topic(), "lk.chat") << c.name;
    }
  }
}

TEST_F(DataRouting, DropsWhatMayNotPass) {
  // Well formed, so the first two cases below are dropped because of their sender alone.
  livekit::DataPacket user;
  user.mutable_user()->set_payload("x");
  livekit::DataPacket speaker;
  speaker.mutable_speaker()->add_speakers()->set_sid("PA_beto");
  const struct {
    const char* name;
    const char* sender;
    std::string bytes;
  } cases[] = {
      {"a sender without data permission", "PA_mudo", user.SerializeAsString()},
      {"an unknown sender", "PA_nadie", user.SerializeAsString()},
      {"bytes that are not a packet", "PA_ana", std::string("\xff\xff\xff\xff\x0f", 5)},
      {"a speaker list, which only the server sends", "PA_ana", speaker.SerializeAsString()},
  };
  for (const auto& c : cases) EXPECT_FALSE(route_data(room, c.sender, c.bytes)) << c.name;
}

}  // namespace
}  // namespace kavix::media
