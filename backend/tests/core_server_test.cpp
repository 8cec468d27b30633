// The front door's pure pieces: routing, body limits, CORS and the command line.
#include "core/migrate.hpp"
#include "core/server.hpp"
#include "core/url.hpp"
#include "process/process.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kavix::backend;

// A prefix counts only when it ends at a slash or at the end of the path, which is why
// "/rest/v10/profiles" and "/auth/v1x" reach no service. The rest of the path keeps its leading
// slash and loses its query: "/rest/v1/" leaves "/", while "/rest/v1" leaves an empty path. Under
// the realtime prefix the websocket path is a service of its own, apart from the HTTP API.
TEST(Routing, SendsEachPrefixToItsServiceAndNothingElse) {
  struct Case {
    const char* target;
    Service service;
    const char* path;
  } cases[] = {
      {"/auth/v1/token?grant_type=password", Service::auth, "/token"},
      {"/rest/v1/profiles?select=*", Service::rest, "/profiles"},
      {"/rest/v1/", Service::rest, "/"},
      {"/rest/v1", Service::rest, ""},
      {"/realtime/v1/websocket?apikey=x&vsn=2.0.0", Service::realtime_socket, "/websocket"},
      {"/realtime/v1/api/broadcast", Service::realtime, "/api/broadcast"},
      {"/storage/v1/object/avatars/a.png", Service::storage, "/object/avatars/a.png"},
      {"/functions/v1/echo", Service::functions, "/echo"},
      {"/functions/v1/a/b", Service::functions, "/a/b"},
      {"/rest/v10/profiles", Service::none, ""},
      {"/restv1/profiles", Service::none, ""},
      {"/", Service::none, ""},
      {"/auth/v1x", Service::none, ""},
  };
  for (const auto& c : cases) {
    const Route r = route(c.target);
    EXPECT_EQ(r.service, c.service) << c.target;
    EXPECT_EQ(r.path, c.path) << c.target;
  }
}

TEST(Routing, OnlyStorageTakesLargeBodies) {
  EXPECT_EQ(body_limit("/storage/v1/object/org-files/a.bin"), kStorageBodyLimit);
  EXPECT_EQ(body_limit("/rest/v1/messages"), kDefaultBodyLimit);
  // Starts with the same letters as the storage prefix but is another path, so it must keep the
  // default limit.
  EXPECT_EQ(body_limit("/storage-x/v1/object"), kDefaultBodyLimit);
}

TEST(Cors, PreflightEchoesPlainHeaderListsAndFallsBackOtherwise) {
  // The 11 is Beast's notation for HTTP version 1.1.
  Request req{http::verb::options, "/rest/v1/x", 11};
  req.set(http::field::access_control_request_headers, "authorization, apikey, x-client-info, prefer");
  Response res = preflight(req);
  EXPECT_EQ(res.result(), http::status::no_content);
  EXPECT_EQ(res[http::field::access_control_allow_headers], "authorization, apikey, x-client-info, prefer");
  EXPECT_EQ(res[http::field::access_control_allow_origin], "*");
  EXPECT_NE(res[http::field::access_control_allow_methods].find("PATCH"), std::string::npos);

  // The quote and the semicolon make this more than a plain list of header names. The answer then
  // carries a fixed list instead of the request's text, so nothing a caller sends in that form is
  // copied into a response header.
  req.set(http::field::access_control_request_headers, "x-evil\"; script");
  res = preflight(req);
  const std::string fallback(res[http::field::access_control_allow_headers]);
  EXPECT_NE(fallback.find("authorization"), std::string::npos);
  EXPECT_EQ(fallback.find("evil"), std::string::npos);
}

TEST(Cors, EveryAnswerExposesTheHeadersTheClientReads) {
  Response res{http::status::ok, 11};
  add_cors(res);
  const std::string exposed(res[http::field::access_control_expose_headers]);
  for (const char* h : {"Content-Range", "X-Supabase-Api-Version", "X-Relay-Error"}) {
    EXPECT_NE(exposed.find(h), std::string::npos) << h;
  }
}

// The same refusal takes a different JSON form for each service: the rest form has a "code" of its
// own, while the storage form gives the HTTP status in "statusCode" as the string "401", not as a
// number. The message passes through unchanged in both.
TEST(Cors, RefusedIdentitiesSpeakEachServicesErrorShape) {
  const auto rest =
      Json::parse(auth_error_response(Service::rest, http::status::unauthorized, "JWT expired", 11).body());
  EXPECT_EQ(rest["code"], "PGRST303");
  EXPECT_EQ(rest["message"], "JWT expired");
  const auto storage =
      Json::parse(auth_error_response(Service::storage, http::status::unauthorized, "invalid JWT: x", 11).body());
  EXPECT_EQ(storage["statusCode"], "401");
  EXPECT_EQ(storage["message"], "invalid JWT: x");
}

TEST(CommandLine, ReadsEveryOptionAndDerivesTheKeysFile) {
  auto o = parse_args({});
  EXPECT_EQ(o.config.data_dir, ".local");
  // With no --keys-file given, the path follows the data directory, here the default one.
  EXPECT_EQ(o.config.keys_file, std::filesystem::path(".local") / "keys.json");
  EXPECT_EQ(o.config.port, 54321);
  EXPECT_FALSE(o.init_keys);

  o = parse_args(
      {"--data-dir", "/tmp/d", "--port", "5440", "--host", "::1", "--database-url", "postgres://x", "--init-keys"});
  EXPECT_EQ(o.config.keys_file, std::filesystem::path("/tmp/d/keys.json"));
  EXPECT_EQ(o.config.port, 5440);
  EXPECT_EQ(o.config.host, "::1");
  EXPECT_EQ(o.config.database_url, "postgres://x");
  EXPECT_TRUE(o.init_keys);
  // An explicit keys file wins even though --data-dir comes after it, so the derived path may be
  // filled in only when no keys file was named, whatever the order of the options.
  EXPECT_EQ(parse_args({"--keys-file", "k.json", "--data-dir", "d"}).config.keys_file, "k.json");
}

TEST(CommandLine, RefusesWhatItCannotUse) {
  // Ports 0 and 65536 lie just outside the range 1 to 65535, and "80x" starts with a number but
  // does not end with it. The refused hosts are not loopback addresses. The first case is an
  // option whose value is missing.
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},        {"--port", "0"},       {"--port", "65536"},
      {"--port", "80x"}, {"--host", "0.0.0.0"}, {"--host", "192.168.1.2"},
      {"--verbose"},     {"--data-dir", ""},
  };
  for (const auto& args : bad) {
    // The first and the "--verbose" cases have one element, so the size is checked before args[1]
    // is printed.
    EXPECT_THROW(parse_args(args), std::invalid_argument) << args[0] << (args.size() > 1 ? " " + args[1] : "");
  }
}

TEST(Query, DecodesAsBrowsersEncode) {
  // Four pairs are expected: the escaped address, the plus that becomes a space, a name without
  // "=", and a malformed escape that stays as written. The fragment after "#" belongs to none of
  // them.
  const auto pairs =
      url::query_pairs("/auth/v1/recover?redirect_to=kavix%3A%2F%2Fauth-callback&x=a+b&flag&bad=%zz#frag");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].second, "kavix://auth-callback");
  EXPECT_EQ(pairs[1].second, "a b");
  EXPECT_EQ(pairs[2].first, "flag");
  EXPECT_EQ(pairs[3].second, "%zz");
  // When a name is repeated the first value wins; a name that is absent gives no value, which
  // differs from an empty one.
  EXPECT_EQ(url::query_param("/x?a=1&a=2", "a"), "1");
  EXPECT_EQ(url::query_param("/x", "a"), std::nullopt);
  EXPECT_EQ(url::decode(url::encode("ñ a/b?c=d&e")), "ñ a/b?c=d&e");
  EXPECT_EQ(url::encode("a b"), "a%20b");
  EXPECT_EQ(url::decode("100%"), "100%");
  EXPECT_EQ(url::decode("%4"), "%4");
  // The false argument leaves a literal plus alone while escapes are still decoded: "a+b%2B"
  // becomes "a+b+", not "a b+".
  EXPECT_EQ(url::decode("a+b%2B", false), "a+b+");
}

// The files are created out of order, so the expected list cannot come from creation order.
// "0003.sql" has no underscore and name after its number, and "x001_y.sql" does not start with a
// digit; both are left out, as is the README.
TEST(Migrations, RunInNameOrderAndIgnoreOtherFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("kavix-migrations-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name :
       {"0060_realtime.sql", "0002_b.sql", "0001_a.sql", "README.md", "0003.sql", "x001_y.sql", "0100_later.sql"}) {
    std::ofstream(dir / name) << "select 1;";
  }
  std::vector<std::string> names;
  for (const auto& p : migration_files(dir)) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"0001_a.sql", "0002_b.sql", "0060_realtime.sql", "0100_later.sql"}));
  std::filesystem::remove_all(dir);
}
