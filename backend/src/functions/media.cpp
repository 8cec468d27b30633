/*
 * Connects the backend to the media server: it reads the server's keys, signs tokens with them and
 * posts orders to the room API. Nothing is kept between calls. Keys from load_keys supply both the
 * secret for signing and the address that api_origin splits into host and port. For a room order,
 * that origin and a token from room_admin_token go into call_room_api, which blocks its thread
 * until the exchange ends.
 */
#include "media.hpp"

#include "../core/jwt.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavix::backend::functions::media {

namespace asio = boost::asio;
namespace beast = boost::beast;

std::optional<Keys> load_keys(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  std::ifstream in(file);
  if (!in) throw std::runtime_error("no se puede leer el archivo de claves del servidor de video");
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
  // object, so a broken file is reported as lacking "url", the first field asked for.
  const Json j = Json::parse(text.str(), nullptr, false);
  Keys k;
  const auto field = [&](const char* name, std::string& out) {
    if (!j.is_object() || !j.contains(name) || !j[name].is_string() || j[name].get<std::string>().empty()) {
      throw std::runtime_error(std::string("al archivo de claves del servidor de video le falta ") + name);
    }
    out = j[name].get<std::string>();
  };
  field("url", k.url);
  field("api_key", k.api_key);
  field("api_secret", k.api_secret);
  return k;
}

std::string participant_token(const Keys& keys, const Participant& p, std::int64_t ttl_seconds, std::int64_t now) {
  // Times are in seconds: with now = 1000 and a ttl of 3600, the token holds from 990 to 4600.
  // Starting ten seconds early tolerates a verifier whose clock runs slightly behind.
  const Json claims = {
      {"iss", keys.api_key},
      {"sub", p.identity},
      {"name", p.name},
      {"metadata", p.metadata},
      {"nbf", now - 10},
      {"iat", now},
      {"exp", now + ttl_seconds},
      {"video",
       {{"room", p.room}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true}, {"canPublishData", true}}},
  };
  return jwt::sign_with(keys.api_secret, claims);
}

std::string room_admin_token(const Keys& keys, const std::string& room, std::int64_t now) {
  const Json claims = {
      {"iss", keys.api_key}, {"sub", "kavix-backend"}, {"nbf", now - 10},
      {"iat", now},          {"exp", now + 60},        {"video", {{"room", room}, {"roomAdmin", true}}},
  };
  return jwt::sign_with(keys.api_secret, claims);
}

std::optional<Origin> api_origin(const std::string& url) {
  Origin o;
  std::string rest;
  for (const auto& [scheme, tls] :
       {std::pair{"ws://", false}, {"http://", false}, {"wss://", true}, {"https://", true}}) {
    const std::string s = scheme;
    if (url.rfind(s, 0) == 0) {
      o.tls = tls;
      rest = url.substr(s.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty() || rest.find('@') != std::string::npos) return std::nullopt;
  std::string host = rest;
  std::string port = o.tls ? "443" : "80";
  // An IPv6 address has colons of its own, so its brackets mark where the host ends: "[::1]:7880"
  // gives host ::1 and port 7880, and "[::1]" keeps the default port.
  if (rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
    }
  } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  o.host = host;
  o.port = port;
  return o;
}

ApiAnswer call_room_api(const Origin& origin, const std::string& method, const Json& body, const std::string& token,
                        std::chrono::milliseconds timeout) {
  // Refused before any connection is opened, so an order and its token for a TLS address never go
  // out as plain text.
  if (origin.tls) throw std::runtime_error("el servidor de video usa TLS, que esta versión no admite");
  asio::io_context io;
  beast::tcp_stream stream(io);
  asio::ip::tcp::resolver resolver(io);
  beast::error_code ec;
  const auto targets = resolver.resolve(origin.host, origin.port, ec);
  if (ec) throw std::runtime_error("no se encontró el servidor de video: " + ec.message());
  stream.expires_after(timeout);
  stream.connect(targets, ec);
  if (ec) throw std::runtime_error("no se pudo conectar con el servidor de video: " + ec.message());

  http::request<http::string_body> req{http::verb::post, "/twirp/livekit.RoomService/" + method, 11};
  req.set(http::field::host, origin.host + ":" + origin.port);
  req.set(http::field::authorization, "Bearer " + token);
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  // Derives Content-Length from the body, so it must follow the body's assignment.
  req.prepare_payload();
  http::write(stream, req, ec);
  if (ec) throw std::runtime_error("no se pudo enviar la orden al servidor de video: " + ec.message());
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  if (ec) throw std::runtime_error("el servidor de video no respondió: " + ec.message());
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  // An HTTP error status is returned like any other answer; only failures to resolve, connect,
  // send or read throw, so the caller must check the status.
  return {res.result_int(), res.body()};
}

}  // namespace kavix::backend::functions::media
