// The front door: the HTTP routes (the signalling WebSocket, its validation, the room API) and the
// signalling connections, each joined to the hub.
#include "front_door.hpp"

#include "hub.hpp"
#include "token.hpp"
#include "twirp.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <deque>
#include <iostream>

namespace kavix::media {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// 1 << 20 is 1,048,576 bytes: a signalling message of exactly that size is accepted and one byte
// more is refused. serve_signal also uses 64 times this value, for the stream's own limit and for
// the final drain.
constexpr std::size_t kMaxSignalMessage = 1 << 20;
constexpr auto kIdleTimeout = std::chrono::seconds(20);

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Decodes one key or value of a query string: "a%20b+c" gives "a b c". A '%' with fewer than two
// characters after it, or whose next two do not parse as one hex number, is kept as it stands, so
// "50%" and "%zz" come out unchanged.
std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      const auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      // from_chars stops at the first character it cannot use, so the end position is checked too;
      // otherwise "%4z" would decode as the single digit 4.
      if (ec == std::errc{} && p == s.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
      } else {
        out += s[i];
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

Response text_response(http::status status, std::string body, unsigned version,
                       std::string_view type = "text/plain; charset=utf-8") {
  Response res{status, version};
  res.set(http::field::content_type, type);
  res.set(http::field::access_control_allow_origin, "*");
  res.body() = std::move(body);
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  return res;
}

// The access token of a signalling request, checked for joining.
Grant join_grant(const MediaKeys& keys, const Target& t) {
  const auto it = t.query.find("access_token");
  const auto g = verify_token(keys.api_key, keys.api_secret, it == t.query.end() ? "" : it->second, now_seconds());
  // verify_token accepts a token without a room or roomJoin, since the room API uses it as well;
  // what joining needs is added here. Both calls throw TokenError, which the callers turn into a
  // 401.
  check_join(g);
  return g;
}

// An absent parameter gives the fallback, and so does text that is no number or does not fit an
// int, because from_chars then leaves v untouched. Trailing text is ignored: "12abc" gives 12.
int query_int(const Target& t, const char* name, int fallback) {
  const auto it = t.query.find(name);
  if (it == t.query.end()) return fallback;
  int v = fallback;
  std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  return v;
}

// The outgoing side of one client. send and close only record what is wanted; a single write_loop
// coroutine does the writing, because the stream allows one write at a time. There is no lock, so
// calls must come from the thread that runs the io_context, and the object must be owned by a
// shared_ptr for shared_from_this to work.
class WsLink final : public Link, public std::enable_shared_from_this<WsLink> {
 public:
  explicit WsLink(websocket::stream<beast::tcp_stream> ws) : ws_(std::move(ws)) {}

  void send(const livekit::SignalResponse& msg) override {
    // After close nothing more is queued, so a leave message has to be sent before it. Messages
    // queued earlier still go out ahead of the close frame.
    if (closing_) return;
    out_.push_back(msg.SerializeAsString());
    pump();
  }
  void close(std::string reason) override { close(std::move(reason), websocket::close_code::normal); }
  void close(std::string reason, websocket::close_code code) {
    // The first call fixes the code and the reason; later ones change nothing.
    if (closing_) return;
    closing_ = true;
    code_ = code;
    // A close frame carries at most 125 bytes, two of them the code, which leaves 123 for the
    // reason.
    if (reason.size() > 120) reason.resize(120);
    reason_ = std::move(reason);
    pump();
  }
  websocket::stream<beast::tcp_stream>& ws() { return ws_; }
  bool closing() const { return closing_; }

 private:
  void pump() {
    if (writing_) return;
    // Set before the coroutine is spawned, so that another send in the meantime does not start a
    // second writer.
    writing_ = true;
    asio::co_spawn(ws_.get_executor(), write_loop(shared_from_this()), asio::detached);
  }
  // Empties the queue in order, then closes if that was asked for. The shared pointer in the
  // coroutine keeps the link alive across each wait, even if its other owners have let go.
  static asio::awaitable<void> write_loop(std::shared_ptr<WsLink> self) {
    beast::error_code ec;
    while (!self->out_.empty() && !ec) {
      // The buffer must stay valid until the write ends, while send may append to out_, so the
      // message moves into a local of the coroutine.
      const std::string msg = std::move(self->out_.front());
      self->out_.pop_front();
      self->ws_.binary(true);
      co_await self->ws_.async_write(asio::buffer(msg), asio::redirect_error(asio::use_awaitable, ec));
    }
    // After a failed write the rest cannot be delivered. If it stayed queued, the last line would
    // start the loop again and again on a broken connection.
    if (ec) self->out_.clear();
    if (self->closing_ && !self->closed_ && !ec) {
      self->closed_ = true;
      co_await self->ws_.async_close(websocket::close_reason(self->code_, self->reason_),
                                     asio::redirect_error(asio::use_awaitable, ec));
    }
    self->writing_ = false;
    // pump does nothing while writing_ is set, so this looks once more for messages or a close
    // still to be handled.
    if (!self->out_.empty() || (self->closing_ && !self->closed_ && !ec)) self->pump();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::deque<std::string> out_;
  // writing_ means a write_loop is running, closing_ that close was called, closed_ that
  // async_close was started, which happens once.
  bool writing_ = false, closing_ = false, closed_ = false;
  std::string reason_;
  websocket::close_code code_ = websocket::close_code::normal;
};

// Runs one signalling connection: token check, upgrade, join, then each message to the hub until
// an error, a refusal or a close, and last the drain. A failed read or a refused message is
// reported to the hub through gone.
asio::awaitable<void> serve_signal(Server& s, beast::tcp_stream stream, Request req, Target target) {
  Grant grant;
  // Kept for after the try block, because co_await is not allowed inside a catch handler.
  std::string refusal;
  try {
    grant = join_grant(s.keys, target);
  } catch (const TokenError& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    // Refused before the upgrade: the client then asks /rtc/validate and shows its message.
    auto res = text_response(http::status::unauthorized, refusal, req.version());
    beast::error_code ec;
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = kIdleTimeout;
  // Without pings, a client that sends nothing for the idle timeout makes the pending read fail.
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  // Messages are limited while read (kMaxSignalMessage); this only bounds a single frame.
  ws.read_message_max(64 * kMaxSignalMessage);
  beast::error_code ec;
  // serve_connection has already read the upgrade request, so it is passed in instead of being
  // read from the socket.
  co_await ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  auto link = std::make_shared<WsLink>(std::move(ws));

  if (target.query.count("reconnect") && target.query["reconnect"] == "1") {
    // Sessions are not resumed: the client is told to join afresh at once.
    link->send(leave_message(livekit::UNKNOWN_REASON, livekit::LeaveRequest::RECONNECT));
    link->close("reanudar no está disponible; vuelve a entrar");
  } else {
    std::string sid;
    try {
      sid = s.hub->join(grant, query_int(target, "client_protocol", 0), query_int(target, "auto_subscribe", 1) != 0,
                        link);
    } catch (const std::exception& e) {
      std::cerr << "kavix-media: no se pudo admitir: " << e.what() << "\n";
      link->send(leave_message(livekit::JOIN_FAILURE, livekit::LeaveRequest::DISCONNECT));
      link->close("no se pudo entrar en la sala");
      // An empty sid skips the read loop and goes straight to the drain.
      sid.clear();
    }
    std::string message;
    std::array<char, std::size_t{64} * 1024> chunk;
    while (!sid.empty()) {
      // Read piece by piece, so that an oversized message is refused without being held.
      message.clear();
      bool too_big = false;
      do {
        const auto n =
            co_await link->ws().async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        // Reading stops at the first piece that passes the limit, so message never grows beyond 1
        // MiB; the drain takes what is left.
        if (message.size() + n > kMaxSignalMessage) too_big = true;
        if (!too_big) message.append(chunk.data(), n);
      } while (!link->ws().is_message_done() && !too_big);
      if (ec) {
        // error::closed means the client closed the WebSocket properly; other errors, such as a
        // timeout or a lost connection, count as SIGNAL_CLOSE.
        s.hub->gone(sid, ec == websocket::error::closed ? livekit::CLIENT_INITIATED : livekit::SIGNAL_CLOSE);
        break;
      }
      std::optional<std::string> refused;
      livekit::SignalRequest msg;
      if (too_big) {
        refused = "mensaje demasiado grande";
      } else if (!link->ws().got_binary()) {
        refused = "se esperaba un mensaje binario";
      } else if (!msg.ParseFromArray(message.data(), static_cast<int>(message.size()))) {
        refused = "mensaje de señalización mal formado";
      } else {
        refused = s.hub->message(sid, msg);
      }
      if (refused) {
        std::cerr << "kavix-media: " << sid << ": " << *refused << "\n";
        // Closing before gone fixes this code and reason, since a later close on the link is
        // ignored.
        link->close(*refused, too_big ? websocket::close_code::too_big : websocket::close_code::policy_error);
        s.hub->gone(sid, livekit::STATE_MISMATCH);
      }
      // Also true when another holder of the link closed it while the message was being handled.
      if (link->closing()) break;
    }
  }
  // Whatever the client still sends is read and dropped until its close arrives, so that the
  // close is clean and the client reads its reason.
  std::array<char, std::size_t{16} * 1024> drain;
  // The client's close ends this loop as an error; the 64 MiB bound ends it for a client that
  // keeps sending.
  for (std::size_t total = 0; total < 64 * kMaxSignalMessage;) {
    total += co_await link->ws().async_read_some(asio::buffer(drain), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
}

Response handle_http(Server& s, const Request& req, const Target& target) {
  // A browser's preflight carries no token, so it is answered for any path before any check.
  if (req.method() == http::verb::options) {
    Response res{http::status::no_content, req.version()};
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::access_control_allow_headers, "authorization, content-type");
    res.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    res.prepare_payload();
    return res;
  }
  switch (target.path) {
    case Path::rtc_validate:
      try {
        join_grant(s.keys, target);
        return text_response(http::status::ok, "success", req.version());
      } catch (const TokenError& e) {
        return text_response(http::status::unauthorized, e.what(), req.version());
      }
    // Reached only by plain requests: serve_connection hands upgrades on this path to
    // serve_signal.
    case Path::rtc:
      return text_response(http::status::bad_request, "Se esperaba una conexión WebSocket", req.version());
    case Path::twirp: {
      if (req.method() != http::verb::post) {
        return text_response(http::status::method_not_allowed,
                             nlohmann::json{{"code", "bad_route"}, {"msg", "Solo se admite POST"}}.dump(),
                             req.version(), "application/json");
      }
      const auto a = twirp_call(*s.hub, s.keys, target.method, req[http::field::authorization], req.body());
      return text_response(static_cast<http::status>(a.status), a.body, req.version(), "application/json");
    }
    case Path::rtc_v1:
    case Path::none:
      break;
  }
  // The single-connection protocol is not offered: a plain 404 sends the client to /rtc.
  return text_response(http::status::not_found, "Ruta no encontrada", req.version());
}

// Serves the requests of one connection in turn, with 30 seconds for each read and each write,
// until the client stops keeping it alive, an error occurs or it becomes a signalling connection.
asio::awaitable<void> serve_connection(Server& s, beast::tcp_stream stream) {
  // Lives across requests, because a read may already have taken in the start of the next one. The
  // parser, in contrast, is good for one message and is made anew.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(std::uint64_t{64} * 1024);
    stream.expires_after(std::chrono::seconds(30));
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // The rest of the body is unread, so the connection cannot be reused after this answer. No
      // request was released, hence the fixed version 11 (HTTP/1.1). Other errors end the
      // connection without an answer.
      if (ec == http::error::body_limit) {
        auto res = text_response(http::status::payload_too_large, "La petición es demasiado grande", 11);
        res.keep_alive(false);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      }
      co_return;
    }
    Request req = parser.release();
    const Target target = parse_target(req.target());
    if (target.path == Path::rtc && websocket::is_upgrade(req)) {
      // The WebSocket stream keeps its own timeouts; the 30 seconds set above would otherwise cut
      // the session.
      stream.expires_never();
      co_await serve_signal(s, std::move(stream), std::move(req), target);
      co_return;
    }
    Response res = handle_http(s, req, target);
    res.keep_alive(req.keep_alive());
    stream.expires_after(std::chrono::seconds(30));
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !req.keep_alive()) break;
  }
  beast::error_code ignore;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignore);
}

}  // namespace

asio::awaitable<void> accept_loop(Server& s, tcp::acceptor& acceptor) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Closing the acceptor is what ends the loop; after other accept errors it goes on to the
      // next connection.
      if (!acceptor.is_open()) co_return;
      continue;
    }
    // Small signalling messages go out at once instead of waiting to be merged. A failure here is
    // ignored.
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(acceptor.get_executor(), serve_connection(s, beast::tcp_stream(std::move(socket))), asio::detached);
  }
}

// Splits before decoding, so an encoded '&' or '=' stays part of its value. The path is compared
// undecoded, and one that matches no route leaves Path::none.
Target parse_target(std::string_view target) {
  Target t;
  const auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) {
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      const auto eq = pair.find('=');
      // Cuts at the first '=': "a=b=c" gives key "a" and value "b=c". A key without '=' gets an
      // empty value, and of repeated keys the last one wins.
      t.query[url_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1));
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
  constexpr std::string_view twirp = "/twirp/livekit.RoomService/";
  if (path == "/rtc")
    t.path = Path::rtc;
  else if (path == "/rtc/validate")
    t.path = Path::rtc_validate;
  else if (path == "/rtc/v1" || path.rfind("/rtc/v1/", 0) == 0)
    t.path = Path::rtc_v1;
  else if (path.rfind(twirp, 0) == 0 && path.size() > twirp.size()) {
    // The bare prefix with no method name after it does not count as a twirp route.
    t.path = Path::twirp;
    t.method = std::string(path.substr(twirp.size()));
  }
  return t;
}

}  // namespace kavix::media
