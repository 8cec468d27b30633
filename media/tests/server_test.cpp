/*
 * Runs tables of request targets and command lines through parse_target and parse_args, without
 * opening a socket.
 */
#include "server.hpp"

#include <gtest/gtest.h>

namespace kavix::media {
namespace {

TEST(Routes, PathsAndQueries) {
  const struct {
    const char* target;
    Path path;
    const char* method;
  } cases[] = {
      {"/rtc?access_token=a", Path::rtc, ""},
      {"/rtc/validate?access_token=a", Path::rtc_validate, ""},
      // The single-connection path and its validation answer a plain 404.
      {"/rtc/v1?access_token=a&join_request=b", Path::rtc_v1, ""},
      {"/rtc/v1/validate?access_token=a", Path::rtc_v1, ""},
      {"/twirp/livekit.RoomService/RemoveParticipant", Path::twirp, "RemoveParticipant"},
      {"/twirp/livekit.RoomService/", Path::none, ""},
      {"/twirp/livekit.Egress/StartRoomCompositeEgress", Path::none, ""},
      {"/rtcx", Path::none, ""},
      {"/", Path::none, ""},
  };
  for (const auto& c : cases) {
    const auto t = parse_target(c.target);
    EXPECT_EQ(t.path, c.path) << c.target;
    // A method is expected only for the room service; its prefix with nothing after it is no route
    // at all.
    EXPECT_EQ(t.method, c.method) << c.target;
  }
  // Escapes are decoded, so %2E becomes a dot and %2B a plus. A name without "=" gets an empty
  // value, and %zz, which is not hexadecimal, stays as written.
  const auto t = parse_target("/rtc?access_token=ab%2Ecd%2B&auto_subscribe=1&sdk=js&version=2.25.0&flag&bad=%zz");
  EXPECT_EQ(t.query.at("access_token"), "ab.cd+");
  EXPECT_EQ(t.query.at("auto_subscribe"), "1");
  EXPECT_EQ(t.query.at("flag"), "");
  EXPECT_EQ(t.query.at("bad"), "%zz");
}

TEST(Routes, CommandLine) {
  const auto o = parse_args({"--port", "55029", "--keys-file", "/tmp/k.json", "--host", "localhost"});
  EXPECT_EQ(o.port, 55029);
  EXPECT_EQ(o.keys_file, "/tmp/k.json");
  // The name is turned into the numeric loopback address.
  EXPECT_EQ(o.host, "127.0.0.1");
  // Ports out of range or with trailing letters, a host that is not loopback, an option without
  // its value and an unknown option.
  const std::vector<std::vector<std::string>> refused = {
      {"--port", "0"}, {"--port", "70000"}, {"--port", "12ab"}, {"--host", "0.0.0.0"}, {"--keys-file"}, {"--verbose"},
  };
  for (const auto& args : refused) EXPECT_THROW(parse_args(args), std::invalid_argument) << args[0];
}

}  // namespace
}  // namespace kavix::media
