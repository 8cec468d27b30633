// The token function's pure stages: the media keys file, the access tokens the media server
// verifies, the request's refusals, and the host actions against a test listener standing in for
// the media server's room API.
#include "core/jwt.hpp"
#include "functions/livekit_token.hpp"
#include "functions/media.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace kavix::backend;
using namespace kavix::backend::functions;
namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// A fixed clock, in seconds, handed to the functions that make tokens, so expiry can be compared
// exactly and does not depend on when the test runs.
constexpr std::int64_t kNow = 1'800'000'000;
// Has the form of a UUID, which requests must give as their meeting. The tests also use it as a
// well-formed guest id.
const std::string kMeeting = "0b7f6a1e-2c3d-4e5f-8a9b-0c1d2e3f4a5b";

// Only the address differs between tests. The secret is the one claims_of uses to check
// signatures, so tokens made with these keys can be verified here.
media::Keys keys_at(const std::string& url) { return {url, "APIabcdef0123456789", std::string(64, 'f')}; }

// Accepts connections on a loopback port and answers each request with the status and body it was
// given, keeping what it received.
class RoomApiStandIn {
 public:
  struct Seen {
    std::string target, authorization, body;
  };
  // Port 0 lets the system pick a free one. The acceptor is already listening when the thread
  // starts, so a client may connect as soon as the constructor returns.
  explicit RoomApiStandIn(unsigned status, std::string body = "{}")
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), status_(status), body_(std::move(body)) {
    thread_ = std::thread([this] { serve(); });
  }
  // accept() blocks, so the thread is woken by a connection from here. The flag has to be set
  // first, or serve() would take that connection for a request and wait for it to send something.
  // The join comes before the members the thread uses are destroyed.
  ~RoomApiStandIn() {
    stopping_ = true;
    beast::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  // Returns a copy made under the lock, as the serving thread may still be adding to the list.
  std::vector<Seen> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }

 private:
  void serve() {
    for (;;) {
      asio::ip::tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      // Checked right after accept(), so the destructor's connection ends the loop and is never
      // recorded.
      if (ec || stopping_) return;
      beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) continue;
      {
        std::lock_guard lock(m_);
        // Recorded before the answer is written: once a caller has its response, seen() is sure to
        // include its request.
        seen_.push_back({std::string(req.target()), std::string(req[http::field::authorization]), req.body()});
      }
      http::response<http::string_body> res{static_cast<http::status>(status_), 11};
      res.set(http::field::content_type, "application/json");
      res.body() = body_;
      // Sets Content-Length from the body, which tells the client where the response ends.
      res.prepare_payload();
      http::write(socket, res, ec);
    }
  }
  // The order of the members matters: acceptor_ is built from io_, and the thread, which uses all
  // the others, is declared last and started in the constructor's body.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned status_;
  std::string body_;
  std::atomic<bool> stopping_ = false;
  std::mutex m_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// The claims of an HS256 token whose signature is checked with the given secret; throws when it
// does not verify.
Json claims_with(const std::string& secret, const std::string& token) {
  const auto first = token.find('.');
  // Without a first dot, first + 1 wraps round to 0 and this search finds nothing either, so one
  // check after both is enough.
  const auto second = token.find('.', first + 1);
  if (first == std::string::npos || second == std::string::npos) throw std::runtime_error("not a token");
  const std::string signed_part = token.substr(0, second);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The signature is computed here with OpenSSL, not with the backend's own signing code, so a
  // mistake there cannot confirm itself. It covers the first two segments and the dot between
  // them.
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), mac, &len);
  if (jwt::base64url_encode(std::string(reinterpret_cast<const char*>(mac), len)) != token.substr(second + 1)) {
    throw std::runtime_error("bad signature");
  }
  const Json head = Json::parse(jwt::base64url_decode(token.substr(0, first)));
  if (head["alg"] != "HS256") throw std::runtime_error("not HS256");
  // The middle segment lies between the dots: in "aa.bbb.cc" they are at 2 and 6, so it starts at
  // 3 and is 6 - 2 - 1 = 3 characters long.
  return Json::parse(jwt::base64url_decode(token.substr(first + 1, second - first - 1)));
}
Json claims_of(const std::string& token, const media::Keys& keys) { return claims_with(keys.api_secret, token); }

livekit::TokenRequest request(const Json& body) {
  // parse_request gives either a request or the reason for refusing it. For a refused body
  // std::get throws, which fails the test that expected a valid one.
  return std::get<livekit::TokenRequest>(livekit::parse_request(body));
}

Json body_of(const Response& r) { return Json::parse(r.body()); }

}  // namespace

TEST(MediaKeys, ReadsTheMediaServersFileAndRefusesAnIncompleteOne) {
  // The process id keeps test runs that happen at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("kavix-media-keys-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A missing file is an ordinary answer, without keys, whereas a file that is there but
  // incomplete or unreadable as JSON throws.
  EXPECT_FALSE(media::load_keys(dir / "missing.json").has_value());
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // load_keys opens the file.
  std::ofstream(dir / "keys.json") << R"({"url": "ws://127.0.0.1:54320", "api_key": "APIk", "api_secret": "s3cr3t"})";
  const auto k = media::load_keys(dir / "keys.json");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->url, "ws://127.0.0.1:54320");
  EXPECT_EQ(k->api_key, "APIk");
  EXPECT_EQ(k->api_secret, "s3cr3t");
  std::ofstream(dir / "partial.json") << R"({"url": "ws://127.0.0.1:54320", "api_key": "APIk"})";
  EXPECT_THROW(media::load_keys(dir / "partial.json"), std::runtime_error);
  std::ofstream(dir / "broken.json") << "{not json";
  EXPECT_THROW(media::load_keys(dir / "broken.json"), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(MediaTokens, AParticipantTokenNamesTheIssuerIdentityAndTheRoomGrant) {
  const auto keys = keys_at("ws://127.0.0.1:54320");
  const auto token = media::participant_token(keys, {"user-1", "Ana Díaz", R"({"host":true})", kMeeting}, 3600, kNow);
  const Json c = claims_of(token, keys);
  EXPECT_EQ(c["iss"], keys.api_key);
  EXPECT_EQ(c["sub"], "user-1");
  EXPECT_EQ(c["name"], "Ana Díaz");
  EXPECT_EQ(c["metadata"], R"({"host":true})");
  EXPECT_EQ(c["exp"], kNow + 3600);
  EXPECT_LE(c["nbf"].get<std::int64_t>(), kNow);
  // The grant is compared as a whole, so a permission too many fails the test just as a missing
  // one does.
  EXPECT_EQ(c["video"], (Json{{"room", kMeeting},
                              {"roomJoin", true},
                              {"canPublish", true},
                              {"canSubscribe", true},
                              {"canPublishData", true}}));
  // Signed with the media secret, not any other.
  EXPECT_THROW(claims_with(std::string(64, 'e'), token), std::runtime_error);
}

TEST(MediaTokens, TheAdminTokenAdministersOnlyItsRoomAndCannotJoin) {
  const auto keys = keys_at("ws://127.0.0.1:54320");
  const Json c = claims_of(media::room_admin_token(keys, kMeeting, kNow), keys);
  EXPECT_EQ(c["iss"], keys.api_key);
  // Comparing the whole object also shows that roomJoin is absent: this token can manage the room
  // but not enter it.
  EXPECT_EQ(c["video"], (Json{{"room", kMeeting}, {"roomAdmin", true}}));
  // At most a minute of life, against the 3600 seconds given to the participant above.
  EXPECT_LE(c["exp"].get<std::int64_t>(), kNow + 60);
}

TEST(MediaAddress, TheRoomApiOriginFollowsTheMediaAddress) {
  const auto o = media::api_origin("ws://127.0.0.1:54320");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->tls);
  EXPECT_EQ(o->host, "127.0.0.1");
  EXPECT_EQ(o->port, "54320");
  // Without a port in the address, wss means 443, and the path plays no part in the origin.
  const auto tls = media::api_origin("wss://media.example.com/rtc");
  ASSERT_TRUE(tls);
  EXPECT_TRUE(tls->tls);
  EXPECT_EQ(tls->port, "443");
  // No origin is given for an address without a ws scheme, with a user name in it, or with a port
  // that is not a number.
  EXPECT_EQ(media::api_origin("[::1]:7880"), std::nullopt);
  EXPECT_EQ(media::api_origin("ws://user@host:1"), std::nullopt);
  EXPECT_EQ(media::api_origin("ws://host:port"), std::nullopt);
}

TEST(TokenRequest, RefusesWhatIsNotARequestOfTheFunction) {
  // Each body is valid up to the one thing its reason names, so the list also fixes the order of
  // the checks: an empty object is told about its meeting, not its action. The reasons are
  // compared word for word. An empty guest secret counts as a missing one.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "Falta la reunión o no es válida."},
      {{{"meeting_id", "no-es-un-id"}, {"action", "join"}}, "Falta la reunión o no es válida."},
      {{{"meeting_id", kMeeting}, {"action", "grant"}}, "Acción no válida: se espera join, end, remove o mute."},
      {{{"meeting_id", kMeeting}, {"action", "remove"}}, "Falta la persona de la llamada."},
      {{{"meeting_id", kMeeting}, {"action", "mute"}, {"identity", "u"}}, "Falta la pista que se silencia."},
      {{{"meeting_id", kMeeting}, {"action", "mute"}, {"identity", "u"}, {"track_sid", "TR"}, {"muted", "sí"}},
       "«muted» debe ser verdadero o falso."},
      {{{"meeting_id", kMeeting}, {"action", "mute"}, {"identity", "u"}, {"track_sid", "TR"}, {"muted", false}},
       "Solo puedes silenciar a un participante; activar su micrófono o cámara le corresponde a él."},
      {{{"meeting_id", kMeeting}, {"action", "join"}, {"guest_id", "g-1"}, {"guest_secret", "s"}},
       "Falta el invitado o no es válido."},
      {{{"meeting_id", kMeeting}, {"action", "join"}, {"guest_id", kMeeting}}, "Falta la clave del invitado."},
      {{{"meeting_id", kMeeting}, {"action", "join"}, {"guest_id", kMeeting}, {"guest_secret", ""}},
       "Falta la clave del invitado."},
      {{{"meeting_id", kMeeting}, {"action", "end"}, {"guest_id", kMeeting}, {"guest_secret", "s"}},
       "Un invitado solo puede unirse a la reunión."},
  };
  for (const auto& [body, reason] : cases) {
    const auto parsed = livekit::parse_request(body);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body.dump();
    EXPECT_EQ(std::get<std::string>(parsed), reason) << body.dump();
  }
  EXPECT_EQ(request({{"meeting_id", kMeeting}, {"action", "join"}}).action, "join");
  // An empty guest_id is how the parsed request says that nobody joins as a guest.
  EXPECT_EQ(request({{"meeting_id", kMeeting}, {"action", "join"}}).guest_id, "");
  const auto guest =
      request({{"meeting_id", kMeeting}, {"action", "join"}, {"guest_id", kMeeting}, {"guest_secret", "k"}});
  EXPECT_EQ(guest.guest_id, kMeeting);
  EXPECT_EQ(guest.guest_secret, "k");
  // Without `muted` a mute silences.
  EXPECT_TRUE(request({{"meeting_id", kMeeting}, {"action", "mute"}, {"identity", "u"}, {"track_sid", "TR"}}).muted);
}

TEST(HostActions, EachCallsItsRoomApiMethodWithARoomAdminToken) {
  RoomApiStandIn api(200);
  // The port is known only once the listener is up, so the keys are made after it.
  const auto keys = keys_at(api.url());
  // Each request is paired with the method it must call and the exact JSON it must send.
  const std::vector<std::pair<Json, std::pair<std::string, Json>>> cases = {
      {{{"meeting_id", kMeeting}, {"action", "end"}}, {"DeleteRoom", {{"room", kMeeting}}}},
      {{{"meeting_id", kMeeting}, {"action", "remove"}, {"identity", "guest-7"}},
       {"RemoveParticipant", {{"room", kMeeting}, {"identity", "guest-7"}}}},
      {{{"meeting_id", kMeeting}, {"action", "mute"}, {"identity", "u2"}, {"track_sid", "TR_9"}, {"muted", true}},
       {"MutePublishedTrack", {{"room", kMeeting}, {"identity", "u2"}, {"track_sid", "TR_9"}, {"muted", true}}}},
  };
  for (const auto& [body, expected] : cases) {
    const Response r = livekit::perform_host_action(keys, request(body), 11, kNow);
    EXPECT_EQ(r.result(), http::status::ok) << body.dump();
  }
  const auto seen = api.seen();
  // One call for each action, in the order they were made; the loop below relies on that to match
  // them by index.
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].target, "/twirp/livekit.RoomService/" + cases[i].second.first);
    EXPECT_EQ(Json::parse(seen[i].body), cases[i].second.second);
    // rfind with position 0 looks at the start only, so this is a test for the prefix. Its 7
    // characters are then cut off to leave the token.
    ASSERT_EQ(seen[i].authorization.rfind("Bearer ", 0), 0u);
    const Json c = claims_of(seen[i].authorization.substr(7), keys);
    EXPECT_EQ(c["video"], (Json{{"room", kMeeting}, {"roomAdmin", true}}));
  }
}

TEST(HostActions, RoomApiRefusalsAreNeverReportedAsSuccess) {
  const auto remove = request({{"meeting_id", kMeeting}, {"action", "remove"}, {"identity", "u3"}});
  const auto end = request({{"meeting_id", kMeeting}, {"action", "end"}});
  {
    RoomApiStandIn api(401, R"({"code":"unauthenticated","msg":"token inválido"})");
    const Response r = livekit::perform_host_action(keys_at(api.url()), remove, 11, kNow);
    // A refused token is a matter between the backend and the media server, so the caller gets a
    // 502 with a fixed text, and the room API's own message is not passed on.
    EXPECT_EQ(r.result(), http::status::bad_gateway);
    EXPECT_EQ(body_of(r), (Json{{"error", "El servidor de video rechazó la orden."}, {"code", "media"}}));
  }
  {
    RoomApiStandIn api(404, R"({"code":"not_found","msg":"no está"})");
    const Response gone = livekit::perform_host_action(keys_at(api.url()), remove, 11, kNow);
    // The same 404 means different things: for a removal the person was not there, which is
    // reported, while for ending a room it counts as success.
    EXPECT_EQ(gone.result(), http::status::not_found);
    EXPECT_EQ(body_of(gone)["code"], "denied");
    // Ending a room that nobody opened leaves nobody in it: done.
    EXPECT_EQ(livekit::perform_host_action(keys_at(api.url()), end, 11, kNow).result(), http::status::ok);
  }
  {
    std::string closed;
    {
      // Takes the address of a listener and then shuts it down, which leaves a port where nobody
      // answers.
      RoomApiStandIn api(200);
      closed = api.url();
    }
    const Response r = livekit::perform_host_action(keys_at(closed), end, 11, kNow);
    EXPECT_EQ(r.result(), http::status::service_unavailable);
    EXPECT_EQ(body_of(r)["code"], "unavailable");
  }
  // An address that yields no origin is reported like a server that cannot be reached, with a 503
  // and not an exception.
  EXPECT_EQ(livekit::perform_host_action(keys_at("no es una dirección"), end, 11, kNow).result(),
            http::status::service_unavailable);
}
