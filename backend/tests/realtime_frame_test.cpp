/*
 * Checks the codec for realtime messages in both directions, comparing decoded fields and exact
 * bytes. Text frames have two shapes picked by a Vsn: a five-element array for v2 and an object
 * with named keys for v1. Binary frames open with a header of one-byte lengths, followed by the
 * fields packed without separators; client pushes and server broadcasts use different headers. A
 * refused frame comes back as an empty result, not an exception, so results are asserted before
 * they are dereferenced.
 */
#include "../src/realtime/frame.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend::realtime;

namespace {

// The tail is appended by length, so NUL bytes survive when the caller passes a std::string of
// explicit size. A plain literal would be cut at its first NUL on conversion to string_view.
std::string bytes(std::initializer_list<int> head, std::string_view tail) {
  std::string out;
  for (int b : head) out.push_back(static_cast<char>(b));
  out += tail;
  return out;
}

}  // namespace

TEST(RealtimeFrame, VsnFromQuery) {
  EXPECT_EQ(parse_vsn("2.0.0"), Vsn::v2);
  EXPECT_EQ(parse_vsn("1.0.0"), Vsn::v1);
  EXPECT_EQ(parse_vsn(""), Vsn::v1);
  EXPECT_EQ(parse_vsn("3.0.0"), std::nullopt);
}

// Decoding fills in what a frame leaves out: a null or missing reference becomes nullopt, and a
// null payload (v2) or a missing one (v1) becomes an empty object.
TEST(RealtimeFrame, DecodesBothTextForms) {
  struct Case {
    Vsn vsn;
    const char* frame;
    std::optional<std::string> join_ref, ref;
    const char* topic;
    const char* event;
    Json payload;
  };
  const Case cases[] = {
      {Vsn::v2, R"(["9","9","realtime:room1","phx_join",{"config":{}}])", "9", "9", "realtime:room1", "phx_join",
       Json{{"config", Json::object()}}},
      {Vsn::v2, R"([null,"13","phoenix","heartbeat",{}])", std::nullopt, "13", "phoenix", "heartbeat", Json::object()},
      {Vsn::v2, R"([null,null,"t","e",null])", std::nullopt, std::nullopt, "t", "e", Json::object()},
      {Vsn::v1, R"({"topic":"realtime:room2","event":"broadcast","payload":{"a":1},"ref":"7","join_ref":"6"})", "6",
       "7", "realtime:room2", "broadcast", Json{{"a", 1}}},
      {Vsn::v1, R"({"topic":"phoenix","event":"heartbeat","ref":"3"})", std::nullopt, "3", "phoenix", "heartbeat",
       Json::object()},
  };
  for (const auto& c : cases) {
    auto m = decode_text(c.vsn, c.frame);
    ASSERT_TRUE(m) << c.frame;
    EXPECT_EQ(m->join_ref, c.join_ref) << c.frame;
    EXPECT_EQ(m->ref, c.ref) << c.frame;
    EXPECT_EQ(m->topic, c.topic);
    EXPECT_EQ(m->event, c.event);
    EXPECT_EQ(m->payload, c.payload) << c.frame;
  }
}

TEST(RealtimeFrame, RefusesMalformedText) {
  const std::pair<Vsn, const char*> bad[] = {
      {Vsn::v2, "not json"},
      {Vsn::v2, R"(["1","1","t","e"])"},                  // four elements
      {Vsn::v2, R"(["1","1","t","e",{},1])"},             // six elements
      {Vsn::v2, R"([1,"1","t","e",{}])"},                 // numeric join_ref
      {Vsn::v2, R"(["1","1",5,"e",{}])"},                 // topic not a string
      {Vsn::v2, R"({"topic":"t","event":"e"})"},          // object form under 2.0.0
      {Vsn::v1, R"(["1","1","t","e",{}])"},               // array form under 1.0.0
      {Vsn::v1, R"({"event":"e"})"},                      // no topic
      {Vsn::v1, R"({"topic":"t","event":"e","ref":4})"},  // numeric ref
  };
  for (const auto& [vsn, frame] : bad) EXPECT_FALSE(decode_text(vsn, frame)) << frame;
}

TEST(RealtimeFrame, EncodesWhatItDecodes) {
  Message m{"4", std::nullopt, "realtime:room", "presence_state", Json{{"k", {{"metas", Json::array()}}}}};
  // An absent reference is written as null, not dropped, because v2 fields are known by position
  // alone.
  EXPECT_EQ(encode_text(Vsn::v2, m), R"(["4",null,"realtime:room","presence_state",{"k":{"metas":[]}}])");
  for (Vsn v : {Vsn::v1, Vsn::v2}) {
    auto back = decode_text(v, encode_text(v, m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->join_ref, m.join_ref);
    EXPECT_EQ(back->ref, m.ref);
    EXPECT_EQ(back->topic, m.topic);
    EXPECT_EQ(back->event, m.event);
    EXPECT_EQ(back->payload, m.payload);
  }
  Json v1 = Json::parse(encode_text(Vsn::v1, m));
  EXPECT_TRUE(v1["ref"].is_null());
  EXPECT_EQ(v1["join_ref"], "4");
}

TEST(RealtimeFrame, EncodesAPayloadGivenAsText) {
  const Json payload{{"ids", {3, 4}}, {"data", {{"record", {{"name", "Año \"1\""}}}, {"old_record", nullptr}}}};
  const std::vector<Message> messages{
      {"4", std::nullopt, "realtime:room", "postgres_changes", payload},
      {std::nullopt, "9", "realtime:sala \"b\"", "postgres_changes", payload},
  };
  for (Vsn v : {Vsn::v1, Vsn::v2}) {
    for (const auto& m : messages) {
      Message without = m;
      // Blanking the payload proves that the output takes it from the text argument. The quotes in
      // the second topic check that the other fields are still escaped on this path.
      without.payload = Json::object();
      EXPECT_EQ(encode_text(v, without, payload.dump()), encode_text(v, m));
    }
  }
}

// The first header reads kind 3, then lengths 1, 2, 14, 6 and 0 for join_ref, ref, topic, event
// and metadata, then encoding 1 for JSON. Those lengths cut "911realtime:room1cursor" into "9",
// "11", "realtime:room1" and "cursor". The payload has no length of its own: it is whatever
// remains.
TEST(RealtimeFrame, DecodesClientBroadcastPush) {
  // The frame the client sends for channel.send({type:'broadcast', event:'cursor', payload:{x:10}}).
  auto b = decode_binary_push(bytes({3, 1, 2, 14, 6, 0, 1}, std::string("911realtime:room1cursor") + R"({"x":10})"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->join_ref, "9");
  EXPECT_EQ(b->ref, "11");
  EXPECT_EQ(b->topic, "realtime:room1");
  EXPECT_EQ(b->event, "cursor");
  EXPECT_TRUE(b->metadata.is_null());
  EXPECT_TRUE(b->json);
  EXPECT_EQ(Json::parse(b->payload), (Json{{"x", 10}}));

  // With metadata and a raw binary payload holding a NUL byte.
  std::string meta = R"({"persist":true})";
  auto raw = decode_binary_push(
      bytes({3, 1, 1, 1, 1, static_cast<int>(meta.size()), 0}, "12te" + meta + std::string("\x00\xff", 2)));
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->json);
  EXPECT_EQ(raw->metadata, (Json{{"persist", true}}));
  EXPECT_EQ(raw->payload, std::string("\x00\xff", 2));
}

// Lengths must be checked against the frame before slicing: one row claims a 9-byte topic, but
// after the two one-byte references only 4 bytes of "12te{}" are left.
TEST(RealtimeFrame, RefusesMalformedBinary) {
  const std::string bad[] = {
      "",
      bytes({3, 1, 1}, ""),                           // short header
      bytes({0, 1, 1, 1, 1, 0, 1}, "12te{}"),         // another kind
      bytes({3, 1, 1, 9, 1, 0, 1}, "12te{}"),         // topic longer than the frame
      bytes({3, 1, 1, 1, 1, 0, 2}, "12te{}"),         // unknown encoding
      bytes({3, 1, 1, 1, 1, 0, 1}, "12te{not json"),  // JSON payload that is not JSON
      bytes({3, 1, 1, 1, 1, 2, 1}, "12te[]{}"),       // metadata not an object
  };
  for (const auto& f : bad) EXPECT_FALSE(decode_binary_push(f)) << f.size();
}

// The server header is kind 4, topic length, event length, metadata length and encoding, with no
// references. In the second frame the metadata length is 10, the size of {"id":"x"}, and the
// encoding turns to 1.
TEST(RealtimeFrame, EncodesServerBroadcast) {
  BinaryBroadcast b;
  b.topic = "realtime:r";
  b.event = "blob";
  b.json = false;
  b.payload = std::string("\x01\x00\x02", 3);
  auto f = encode_binary_broadcast(b);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, bytes({4, 10, 4, 0, 0}, std::string("realtime:rblob") + std::string("\x01\x00\x02", 3)));

  b.metadata = Json{{"id", "x"}};
  b.json = true;
  b.payload = "{}";
  f = encode_binary_broadcast(b);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, bytes({4, 10, 4, 10, 1}, std::string("realtime:rblob") + R"({"id":"x"}{})"));

  // A length is one byte, so 255 is the largest topic it can describe. At 256 the encoder has to
  // refuse, since the byte would wrap to 0.
  b.topic = std::string(256, 't');
  EXPECT_FALSE(encode_binary_broadcast(b));
}

TEST(RealtimeFrame, BroadcastPayloadCarriesMetaOnlyWhenGiven) {
  EXPECT_EQ(broadcast_payload("e", Json{{"a", 1}}),
            (Json{{"type", "broadcast"}, {"event", "e"}, {"payload", {{"a", 1}}}}));
  EXPECT_EQ(broadcast_payload("e", 1, Json{{"id", "m"}})["meta"], (Json{{"id", "m"}}));
}
