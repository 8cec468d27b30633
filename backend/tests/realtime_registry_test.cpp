/*
 * Exercises the in-memory registry of channel members: who receives presence states, presence
 * diffs and broadcasts, and in which framing. A test builds a State, adds Join objects that each
 * point to a recording sink, calls the registry functions and then reads what the sinks collected.
 * Order matters: a join must be added before it can hear others, and it gets diffs only once it
 * has been sent a presence state.
 */
#include "../src/realtime/state.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend::realtime;
using kavix::backend::now_seconds;

namespace {

class FakeSink : public Sink {
 public:
  explicit FakeSink(Vsn v = Vsn::v2) : vsn_(v) {}
  Vsn vsn() const override { return vsn_; }
  void send(Outgoing frame) override { frames.push_back(std::move(frame)); }
  // The text frames as [join_ref, ref, topic, event, payload] arrays, whatever the version.
  std::vector<Json> texts() const {
    // Frames are decoded with the sink's own version, so v1 and v2 members can be compared against
    // one expected array. Binary frames are skipped and have to be checked through frames.
    std::vector<Json> out;
    for (const auto& f : frames) {
      if (f.binary) continue;
      auto m = decode_text(vsn_, f.data);
      out.push_back(Json::array({m->join_ref ? Json(*m->join_ref) : Json(nullptr),
                                 m->ref ? Json(*m->ref) : Json(nullptr), m->topic, m->event, m->payload}));
    }
    return out;
  }
  std::vector<Json> events(const std::string& event) const {
    std::vector<Json> out;
    for (auto& t : texts())
      if (t[3] == event) out.push_back(t[4]);
    return out;
  }
  std::vector<Outgoing> frames;

 private:
  Vsn vsn_;
};

std::shared_ptr<Join> make_join(const std::shared_ptr<FakeSink>& sink, const std::string& key, bool presence = true,
                                bool is_private = false, const std::string& topic = "realtime:room") {
  // The version is copied from the sink so that the join and the recorder agree on framing. The
  // expiry keeps its default, under which a member still receives broadcasts.
  auto j = std::make_shared<Join>();
  j->sink = sink;
  j->vsn = sink->vsn();
  j->topic = topic;
  j->join_ref = "1";
  j->presence_key = key;
  j->presence_enabled = presence;
  j->is_private = is_private;
  return j;
}

// The phx_ref values of a diff side for one key.
std::vector<std::string> refs(const Json& side, const std::string& key) {
  std::vector<std::string> out;
  // A key absent from this side of the diff means no refs, and returning here avoids indexing a
  // key that does not exist.
  if (!side.contains(key)) return out;
  for (const auto& m : side[key]["metas"]) out.push_back(m["phx_ref"]);
  return out;
}

}  // namespace

// Tracking again is a replacement: the second diff carries the old phx_ref under leaves and a
// fresh one under joins. The tracker hears its own changes too, so both sinks must hold the same
// two diffs.
TEST(RealtimeRegistry, RetrackLeavesTheOldMetaAndJoinsTheNewOneForEveryMember) {
  State st;
  auto s1 = std::make_shared<FakeSink>(), s2 = std::make_shared<FakeSink>();
  auto tracker = make_join(s1, "u1"), watcher = make_join(s2, "u2");
  for (auto& j : {tracker, watcher}) {
    add_join(st, j);
    send_presence_state(st, *j);
  }
  set_presence(st, tracker, Json{{"beat", 1}});
  set_presence(st, tracker, Json{{"beat", 2}});

  for (auto* sink : {s1.get(), s2.get()}) {
    auto diffs = sink->events("presence_diff");
    ASSERT_EQ(diffs.size(), 2u);
    auto first = refs(diffs[0]["joins"], "u1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(diffs[0]["leaves"].empty());
    EXPECT_EQ(refs(diffs[1]["leaves"], "u1"), first);
    auto second = refs(diffs[1]["joins"], "u1");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EXPECT_EQ(diffs[1]["joins"]["u1"]["metas"][0]["beat"], 2);
  }
  // A newcomer sees only the current meta.
  auto s3 = std::make_shared<FakeSink>();
  auto late = make_join(s3, "u3");
  add_join(st, late);
  send_presence_state(st, *late);
  auto state = s3->events("presence_state").at(0);
  ASSERT_EQ(state["u1"]["metas"].size(), 1u);
  EXPECT_EQ(state["u1"]["metas"][0]["beat"], 2);
}

// Neither join enables presence or is sent a state up front. Tracking then makes the registry send
// the tracker a full state that already holds its own meta, so no separate diff follows for it.
TEST(RealtimeRegistry, ATrackerWithoutPresenceStateGetsTheStateBeforeAnyDiff) {
  State st;
  auto s1 = std::make_shared<FakeSink>(), s2 = std::make_shared<FakeSink>();
  auto quiet = make_join(s1, "q", false), other = make_join(s2, "o", false);
  add_join(st, quiet);
  add_join(st, other);
  set_presence(st, quiet, Json{{"here", true}});
  auto texts = s1->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0][3], "presence_state");
  EXPECT_EQ(texts[0][4]["q"]["metas"][0]["here"], true);
  // A member that never received a state gets no diffs: the client would only buffer them.
  EXPECT_TRUE(s2->frames.empty());
}

TEST(RealtimeRegistry, RemovingAJoinTellsTheOthersItsPresencesLeft) {
  State st;
  auto s1 = std::make_shared<FakeSink>(), s2 = std::make_shared<FakeSink>();
  auto leaver = make_join(s1, "gone"), stayer = make_join(s2, "stay");
  for (auto& j : {leaver, stayer}) {
    add_join(st, j);
    send_presence_state(st, *j);
  }
  set_presence(st, leaver, Json::object());
  // Dropping the frames sent so far leaves just those caused by the removal to be counted.
  s1->frames.clear();
  s2->frames.clear();
  remove_join(st, leaver);
  remove_join(st, leaver);  // a second removal is harmless
  EXPECT_TRUE(s1->frames.empty());
  auto diffs = s2->events("presence_diff");
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(refs(diffs[0]["leaves"], "gone").size(), 1u);
  // The last presence takes its entry with it, so no empty entries pile up in the state.
  EXPECT_TRUE(st.presence.empty());
  EXPECT_EQ(st.members.at(stayer->topic_key()).size(), 1u);
}

TEST(RealtimeRegistry, BroadcastReachesTheRightMembersInTheirOwnFraming) {
  State st;
  auto sender_sink = std::make_shared<FakeSink>(), v2_sink = std::make_shared<FakeSink>(),
       v1_sink = std::make_shared<FakeSink>(Vsn::v1), private_sink = std::make_shared<FakeSink>(),
       elsewhere_sink = std::make_shared<FakeSink>();
  auto sender = make_join(sender_sink, "s"), v2 = make_join(v2_sink, "a"), v1 = make_join(v1_sink, "b"),
       priv = make_join(private_sink, "p", true, true),
       elsewhere = make_join(elsewhere_sink, "e", true, false, "realtime:x");
  for (auto& j : {sender, v2, v1, priv, elsewhere}) add_join(st, j);

  // With the flag after the sender set to false, the sender is left out; the raw broadcast below
  // passes true and the sender gets its own frame. The private join has the same topic name but
  // must not hear a public broadcast.
  fan_out_broadcast(st, sender->topic_key(), sender.get(), false, "cursor", Json{{"x", 1}}, nullptr, nullptr);
  EXPECT_TRUE(sender_sink->frames.empty());
  EXPECT_TRUE(private_sink->frames.empty());
  EXPECT_TRUE(elsewhere_sink->frames.empty());
  Json expected = Json::array({nullptr,
                               nullptr,
                               "realtime:room",
                               "broadcast",
                               {{"type", "broadcast"}, {"event", "cursor"}, {"payload", {{"x", 1}}}}});
  ASSERT_EQ(v2_sink->texts().size(), 1u);
  EXPECT_EQ(v2_sink->texts()[0], expected);
  ASSERT_EQ(v1_sink->texts().size(), 1u);
  EXPECT_EQ(v1_sink->texts()[0], expected);

  // Raw bytes go out as a binary broadcast frame; the object framing cannot carry them.
  std::string raw("\x00\x01", 2);
  fan_out_broadcast(st, sender->topic_key(), sender.get(), true, "blob", nullptr, &raw, nullptr);
  ASSERT_EQ(sender_sink->frames.size(), 1u);
  EXPECT_TRUE(sender_sink->frames[0].binary);
  // 0x0d is 13, the length of "realtime:room", and 4 that of "blob". The explicit size 5 is needed
  // because the header ends in NUL bytes, which would otherwise cut the string after three.
  EXPECT_EQ(sender_sink->frames[0].data, std::string("\x04\x0d\x04\x00\x00", 5) + "realtime:roomblob" + raw);
  EXPECT_EQ(v1_sink->frames.size(), 1u);

  // An expired member hears nothing.
  v2->exp = now_seconds() - 1;
  fan_out_broadcast(st, sender->topic_key(), sender.get(), false, "late", Json::object(), nullptr, nullptr);
  // The two frames are the earlier "cursor" and "blob"; "late" came after the expiry and adds
  // none.
  EXPECT_EQ(v2_sink->frames.size(), 2u);
}
