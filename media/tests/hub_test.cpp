/*
 * Runs a real Hub against a fake engine, peers and links whose callbacks answer within the same
 * call, so a test can check the outcome right after each step. A join through the fixture gives
 * the hub a link for signalling and makes it ask the engine for a peer. Requests then enter
 * through the hub's `message`, and arriving media through the callbacks the hub left in the peer.
 * Results are read from two records: the calls made on the peer and the responses sent on the
 * link.
 */
#include "hub.hpp"
#include "token.hpp"
#include "twirp.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kavix::media {
namespace {

// Media with fixed answers: it reports video and level 0 whatever the track, the microphone one
// included.
struct FakeForward : rtc::Forward {
  bool video() const override { return true; }
  double level() const override { return 0; }
};

// Records what the hub asks of a participant's connections and answers at once.
struct FakePeer : rtc::Peer {
  // The hub's own callbacks, kept so that a test can raise an event itself, as `events.track(...)`
  // does for arriving media.
  rtc::PeerEvents events;
  std::vector<std::string> calls;
  int offers = 0;
  bool closed = false;
  void answer(std::string, rtc::SdpDone done) override {
    calls.push_back("answer");
    done("answer-sdp", "");
  }
  void add_candidate(rtc::Target, rtc::Candidate c) override { calls.push_back("candidate " + c.line); }
  void add_track(std::string sid, rtc::ForwardPtr, std::string stream) override {
    calls.push_back("add " + sid + " " + stream);
  }
  void remove_track(std::string sid) override { calls.push_back("remove " + sid); }
  void offer(rtc::SdpDone done) override {
    // Counted apart from `calls`, so `calls.back()` still names the last track change after an
    // offer was made.
    ++offers;
    done("offer-sdp", "");
  }
  void accept(std::string, std::function<void(std::string)> done) override { done(""); }
  void send_data(std::string label, std::string) override { calls.push_back("data " + label); }
  void close() override { closed = true; }
};

struct FakeEngine : rtc::Engine {
  // In order of joining: the first participant's peer is `peers[0]`. Shared ownership keeps a peer
  // readable after the hub has let go of it.
  std::vector<std::shared_ptr<FakePeer>> peers;
  std::shared_ptr<rtc::Peer> peer(rtc::PeerEvents events) override {
    auto p = std::make_shared<FakePeer>();
    p->events = std::move(events);
    peers.push_back(p);
    return p;
  }
};

struct FakeLink : Link {
  std::vector<livekit::SignalResponse> sent;
  std::string closed;
  void send(const livekit::SignalResponse& m) override { sent.push_back(m); }
  // An empty reason is stored as "closed", so a non-empty string means the link was closed,
  // whatever the reason given.
  void close(std::string reason) override { closed = reason.empty() ? "closed" : reason; }
  // Filters by kind and keeps the sending order, so `back()` is the newest. The pointers lead into
  // `sent`; nothing is copied.
  std::vector<const livekit::SignalResponse*> of(livekit::SignalResponse::MessageCase c) const {
    std::vector<const livekit::SignalResponse*> out;
    for (const auto& m : sent) {
      if (m.message_case() == c) out.push_back(&m);
    }
    return out;
  }
};

Grant grant(std::string identity) {
  Grant g;
  g.identity = std::move(identity);
  g.room = "sala";
  g.room_join = g.can_publish = g.can_subscribe = g.can_publish_data = true;
  return g;
}

class HubTest : public ::testing::Test {
 protected:
  // Returns the sid the hub assigned together with the link, which the test keeps so that it can
  // still read it once the participant is out.
  std::pair<std::string, std::shared_ptr<FakeLink>> join(const std::string& identity) {
    auto link = std::make_shared<FakeLink>();
    const auto sid = hub.join(grant(identity), 3, true, link);
    return {sid, link};
  }
  // Publishes a camera for `sid` and lets its media arrive.
  std::string publish(const std::string& sid, FakePeer& peer) {
    livekit::SignalRequest req;
    // `mutable_add_track()` returns the same submessage each time, so these three calls fill in
    // one request.
    req.mutable_add_track()->set_cid("cam-" + sid);
    req.mutable_add_track()->set_type(livekit::VIDEO);
    req.mutable_add_track()->set_source(livekit::CAMERA);
    EXPECT_FALSE(hub.message(sid, req));
    // Carries the cid announced above, which is what ties the media to the request.
    peer.events.track("cam-" + sid, std::make_shared<FakeForward>());
    const auto list = hub.list_participants("sala");
    for (const auto& p : *list) {
      // The last track in the list is taken as the one just published, which matters once a
      // participant has several.
      if (p.sid() == sid) return p.tracks(p.tracks_size() - 1).sid();
    }
    // An empty sid tells the caller that the participant was not listed.
    return "";
  }
  // Declared before the hub, which is built from it; members are destroyed in reverse order, so
  // the engine outlives the hub.
  FakeEngine engine;
  Hub hub{engine};
};

TEST_F(HubTest, JoinAnswersFirstAndTellsTheOthers) {
  auto [ana, ana_link] = join("ana");
  // One message exactly: the newcomer gets its join answer and no update about itself.
  ASSERT_EQ(ana_link->sent.size(), 1u);
  const auto& j = ana_link->sent[0].join();
  EXPECT_EQ(j.participant().sid(), ana);
  EXPECT_TRUE(j.participant().permission().can_publish());
  EXPECT_EQ(j.server_info().version(), "1.9.0");
  EXPECT_EQ(j.other_participants_size(), 0);

  auto [beto, beto_link] = join("beto");
  EXPECT_EQ(beto_link->sent[0].join().other_participants(0).identity(), "ana");
  const auto updates = ana_link->of(livekit::SignalResponse::kUpdate);
  // Only the join of beto counts here; ana had no update for her own.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]->update().participants(0).identity(), "beto");
}

TEST_F(HubTest, PublishedTracksReachEveryoneElseOneOfferAtATime) {
  auto [ana, ana_link] = join("ana");
  auto [beto, beto_link] = join("beto");
  const std::string track = publish(ana, *engine.peers[0]);
  ASSERT_FALSE(track.empty());
  // Published: the publisher gets its sid, the others the new version.
  EXPECT_EQ(ana_link->of(livekit::SignalResponse::kTrackPublished).at(0)->track_published().cid(), "cam-" + ana);
  // Publishing raised ana's version to 2, which lets a client tell this state from the one it got
  // on joining.
  EXPECT_EQ(beto_link->of(livekit::SignalResponse::kUpdate).back()->update().participants(0).version(), 2u);
  FakePeer& beto_peer = *engine.peers[1];
  // The stream name joins the publisher's sid and the track's sid with a bar, so the receiver can
  // tell whose track it is.
  EXPECT_EQ(beto_peer.calls.back(), "add " + track + " " + ana + "|" + track);
  // FakePeer produces the offer at once, yet for the hub it stays open until beto's answer comes
  // in through `message`.
  ASSERT_EQ(beto_peer.offers, 1);

  // Two more tracks while the first offer waits: one further offer once it is answered.
  auto [carla, carla_link] = join("carla");
  publish(carla, *engine.peers[2]);
  livekit::SignalRequest mic;
  mic.mutable_add_track()->set_cid("mic");
  mic.mutable_add_track()->set_type(livekit::AUDIO);
  ASSERT_FALSE(hub.message(carla, mic));
  engine.peers[2]->events.track("mic", std::make_shared<FakeForward>());
  // Carla's camera and microphone have both arrived by now, but the count stays at 1 because the
  // first offer is still unanswered.
  EXPECT_EQ(beto_peer.offers, 1);
  const auto offers = beto_link->of(livekit::SignalResponse::kOffer);
  ASSERT_EQ(offers.size(), 1u);
  livekit::SignalRequest answer;
  // An answer names the offer it belongs to by id.
  answer.mutable_answer()->set_id(offers[0]->offer().id());
  answer.mutable_answer()->set_sdp("v=0");
  ASSERT_FALSE(hub.message(beto, answer));
  // Two tracks were waiting and the count goes from 1 to 2, not 3: one offer covers both.
  EXPECT_EQ(beto_peer.offers, 2);
  EXPECT_EQ(beto_link->of(livekit::SignalResponse::kOffer).back()->offer().id(), offers[0]->offer().id() + 1);
  // The late joiner got both of the earlier tracks in its first offer.
  EXPECT_EQ(engine.peers[2]->offers, 1);
}

TEST_F(HubTest, ASecondConnectionOfAnIdentityEndsTheFirst) {
  auto [ana, ana_link] = join("ana");
  auto [beto, beto_link] = join("beto");
  // The same identity again is enough to trigger the replacement. The peers are now ana's first,
  // beto's and ana's second, in that order.
  auto [ana2, ana2_link] = join("ana");
  const auto leaves = ana_link->of(livekit::SignalResponse::kLeave);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]->leave().reason(), livekit::DUPLICATE_IDENTITY);
  EXPECT_EQ(leaves[0]->leave().action(), livekit::LeaveRequest::DISCONNECT);
  EXPECT_FALSE(ana_link->closed.empty());
  EXPECT_TRUE(engine.peers[0]->closed);
  // The others see the first connection leave, then the second one join.
  const auto updates = beto_link->of(livekit::SignalResponse::kUpdate);
  // Two in all, so beto got no update about his own join and none for ana's first, which came
  // before his.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0]->update().participants(0).sid(), ana);
  EXPECT_EQ(updates[0]->update().participants(0).state(), livekit::ParticipantInfo::DISCONNECTED);
  EXPECT_EQ(updates[1]->update().participants(0).sid(), ana2);
  EXPECT_EQ(updates[1]->update().participants(0).state(), livekit::ParticipantInfo::ACTIVE);
  // Two and not three: the replaced connection is no longer listed.
  EXPECT_EQ(hub.list_participants("sala")->size(), 2u);
}

TEST_F(HubTest, RoomApiActions) {
  auto [ana, ana_link] = join("ana");
  auto [beto, beto_link] = join("beto");
  const std::string track = publish(ana, *engine.peers[0]);

  const auto muted = hub.mute_track("sala", "ana", track, true);
  // The result holds the track's new state, or nothing when the room, participant or track is not
  // found.
  ASSERT_TRUE(muted);
  EXPECT_TRUE(muted->muted());
  EXPECT_EQ(ana_link->of(livekit::SignalResponse::kMute).at(0)->mute().sid(), track);
  EXPECT_TRUE(beto_link->of(livekit::SignalResponse::kUpdate).back()->update().participants(0).tracks(0).muted());
  // First a track that ana does not have, then her real track looked up in a room that does not
  // exist.
  EXPECT_FALSE(hub.mute_track("sala", "ana", "TR_nada", true));
  EXPECT_FALSE(hub.mute_track("otra", "ana", track, true));

  EXPECT_TRUE(hub.remove_participant("sala", "beto"));
  EXPECT_EQ(beto_link->of(livekit::SignalResponse::kLeave).at(0)->leave().reason(), livekit::PARTICIPANT_REMOVED);
  // The second removal finds nobody, so it reports false instead of repeating the first.
  EXPECT_FALSE(hub.remove_participant("sala", "beto"));

  EXPECT_TRUE(hub.delete_room("sala"));
  EXPECT_EQ(ana_link->of(livekit::SignalResponse::kLeave).at(0)->leave().reason(), livekit::ROOM_DELETED);
  // No list at all, which differs from an empty list: the room itself is gone.
  EXPECT_FALSE(hub.list_participants("sala"));
  EXPECT_EQ(hub.rooms(), 0u);
  // Covers both ways out: beto's peer was closed by the removal, ana's by the deletion of the
  // room.
  for (const auto& p : engine.peers) EXPECT_TRUE(p->closed);
}

TEST_F(HubTest, TheRoomApiMutesButNeverUnmutes) {
  auto [ana, ana_link] = join("ana");
  const std::string track = publish(ana, *engine.peers.back());
  const MediaKeys keys{"clave", "secreto-de-prueba-de-32-caracteres!", "ws://127.0.0.1:1"};
  // The token names the same room as the request body and carries `roomAdmin`. Its expiry is far
  // ahead, so the result does not depend on when the test runs.
  const nlohmann::json claims = {
      {"iss", keys.api_key}, {"exp", 4102444800}, {"video", {{"room", "sala"}, {"roomAdmin", true}}}};
  const std::string bearer = "Bearer " + sign_token(keys.api_secret, claims.dump());
  // Both calls send the same token, room and track and differ only in `muted`, so the refusal
  // below can come only from that value.
  auto call = [&](bool muted) {
    const nlohmann::json body = {{"room", "sala"}, {"identity", "ana"}, {"trackSid", track}, {"muted", muted}};
    return twirp_call(hub, keys, "MutePublishedTrack", bearer, body.dump());
  };
  EXPECT_EQ(call(true).status, 200);
  // Sets the baseline of one mute message, against which the count after the refused call is
  // compared.
  ASSERT_EQ(ana_link->of(livekit::SignalResponse::kMute).size(), 1u);
  const auto refused = call(false);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(nlohmann::json::parse(refused.body)["code"], "permission_denied");
  // Nothing reached the participant: their client never restarts a device for it.
  EXPECT_EQ(ana_link->of(livekit::SignalResponse::kMute).size(), 1u);
  // The refusal also leaves the hub's own state alone: the track is still muted from the first
  // call.
  EXPECT_TRUE(hub.list_participants("sala")->at(0).tracks(0).muted());
}

TEST_F(HubTest, LeavingUnpublishesAndClosesTheEmptyRoom) {
  auto [ana, ana_link] = join("ana");
  auto [beto, beto_link] = join("beto");
  const std::string track = publish(ana, *engine.peers[0]);
  livekit::SignalRequest leave;
  leave.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
  // A leave request is a valid message, so no error text comes back even though it ends the
  // participant's stay.
  ASSERT_FALSE(hub.message(ana, leave));
  EXPECT_EQ(engine.peers[1]->calls.back(), "remove " + track);
  EXPECT_EQ(beto_link->of(livekit::SignalResponse::kUpdate).back()->update().participants(0).disconnect_reason(),
            livekit::CLIENT_INITIATED);
  // The other way out: `gone` reports the departure directly, without a request from the client.
  // Beto was the last one in, so the room goes with him.
  hub.gone(beto, livekit::CLIENT_INITIATED);
  EXPECT_EQ(hub.rooms(), 0u);
  EXPECT_EQ(hub.participants(), 0u);
}

TEST_F(HubTest, RefusesMessagesItCannotAccept) {
  auto [ana, ana_link] = join("ana");
  livekit::SignalRequest empty;
  // `message` returns the error as text and returns nothing when it accepts the request. Here no
  // field of the request is set.
  EXPECT_EQ(hub.message(ana, empty), "mensaje de señalización desconocido");
  livekit::SignalRequest trickle;
  trickle.mutable_trickle()->set_candidateinit("{no es json");
  EXPECT_EQ(hub.message(ana, trickle), "candidato ICE mal formado");
  livekit::SignalRequest track;
  track.mutable_add_track()->set_cid("cam");
  EXPECT_FALSE(hub.message(ana, track));
  // The same cid is refused the second time although no media has arrived for it: the announcement
  // alone reserves it.
  EXPECT_EQ(hub.message(ana, track), "pista publicada dos veces");
  livekit::SignalRequest ping;
  ping.mutable_ping_req()->set_timestamp(1234);
  // Three refusals have not ended the connection: ana's ping is still accepted and its timestamp,
  // 1234, comes back in the pong.
  EXPECT_FALSE(hub.message(ana, ping));
  EXPECT_EQ(ana_link->of(livekit::SignalResponse::kPongResp).at(0)->pong_resp().last_ping_timestamp(), 1234);
}

}  // namespace
}  // namespace kavix::media
