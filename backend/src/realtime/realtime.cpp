// Realtime over Phoenix channels, the transport: one coroutine-driven WebSocket per client on a
// strand of its own (reading, the ordered write queue, the idle limit and the ticks), carrying the
// channel-join protocol of channels.cpp; the service's start and stop; the HTTP broadcast route.
#include "channels.hpp"

#include "../core/log.hpp"
#include "../core/sessions.hpp"
#include "../core/url.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

namespace kavix::backend::realtime {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr std::size_t kMaxQueuedFrames = 4096;  // a client this far behind is dropped
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr auto kIdleLimit = std::chrono::seconds(75);  // three missed heartbeats
constexpr auto kTick = std::chrono::seconds(5);
// How often the joins of private topics are judged again, so that a member who lost the right to a
// topic (suspended, removed) leaves it without waiting for a new token.
constexpr int kRecheckTicks = 6;

// The parameters of the socket's address; a repeated one keeps its last value.
std::map<std::string, std::string> query_params(std::string_view target) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : url::query_pairs(target)) out[std::move(k)] = std::move(v);
  return out;
}

// The loop of the event loop's that runs on this thread, if any.
const net::execution_context* loop_of_this_thread(const State& st) {
  if (!st.app) return nullptr;
  for (auto* loop : st.app->loops)
    if (loop->get_executor().running_in_this_thread()) return loop;
  return nullptr;
}

class Socket : public Sink, public std::enable_shared_from_this<Socket> {
 public:
  using Strand = net::strand<net::any_io_executor>;

  Socket(State& st, Strand strand, beast::tcp_stream stream, Vsn vsn, std::string apikey, Claims key_claims)
      : st_(st),
        strand_(strand),
        ws_(std::move(stream)),
        ticker_(strand),
        vsn_(vsn),
        channels_(st, vsn, std::move(apikey), std::move(key_claims),
                  [this](Outgoing frame) { enqueue(std::move(frame)); }),
        home_(loop_of_this_thread(st)) {}

  Vsn vsn() const override { return vsn_; }

  void recheck() override {
    net::post(strand_, [self = shared_from_this()] {
      if (!self->closed_) self->channels_.close_stale();
    });
  }

  void send(Outgoing frame) override {
    // Posting never runs the handler inside this call, so a caller is not re-entered even when it
    // is already on the strand.
    net::post(strand_,
              [self = shared_from_this(), frame = std::move(frame)]() mutable { self->enqueue(std::move(frame)); });
  }

  void deliver(Outgoing frame) override {
    // Unlike send, this may enqueue the frame before returning when the caller is already on the
    // strand, which saves a trip through the loop.
    net::dispatch(strand_,
                  [self = shared_from_this(), frame = std::move(frame)]() mutable { self->enqueue(std::move(frame)); });
  }

  const net::execution_context* home() const override { return home_; }

  net::awaitable<void> run(Request req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    beast::error_code ec;
    co_await ws_.async_accept(req, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    auto self = shared_from_this();
    channels_.attach(self);
    net::co_spawn(
        strand_, [self]() { return self->tick(); }, net::detached);
    last_seen_ = std::chrono::steady_clock::now();
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws_.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
      last_seen_ = std::chrono::steady_clock::now();
      std::string data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      try {
        if (ws_.got_text()) {
          if (auto m = decode_text(vsn_, data)) channels_.on_message(*m);
        } else if (auto b = decode_binary_push(data)) {
          channels_.on_binary(*b);
        }
      } catch (const std::exception& e) {
        log::line("realtime", std::string("message failed: ") + e.what());
      }
    }
    shut();
  }

 private:
  void enqueue(Outgoing frame) {
    if (closed_) return;
    // The limit keeps a slow reader from growing the queue without end. The frame is dropped and
    // the connection closed, since skipping frames would leave the client with gaps it cannot see.
    if (queue_.size() >= kMaxQueuedFrames) {
      log::line("realtime", "dropping a client that stopped reading");
      close_transport();
      return;
    }
    queue_.push_back(std::move(frame));
    // The stream allows one write at a time. If one is under way, its completion handler goes on
    // to this frame.
    if (!writing_) write_front();
  }

  // Writes the queue's first frame, then the next, until the queue is empty; the frame stays at the
  // front (and its text alive) until its write completes. Nothing waits while the queue is empty.
  void write_front() {
    if (closed_ || queue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // Text or binary is a setting of the stream, so it must be set again before each frame.
    ws_.binary(queue_.front().binary);
    // The stream's executor is the socket's strand, so the completion runs there.
    ws_.async_write(net::buffer(queue_.front().data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // The buffer is no longer needed, whether the write worked or not. Frames added meanwhile
      // went to the back, which in a deque leaves the front element where it was.
      self->queue_.pop_front();
      if (ec) {
        self->writing_ = false;
        self->close_transport();
        return;
      }
      self->write_front();
    });
  }

  // Drops a socket that went silent and closes channels whose token expired.
  net::awaitable<void> tick() {
    auto self = shared_from_this();
    beast::error_code ec;
    while (!closed_) {
      ticker_.expires_after(kTick);
      co_await ticker_.async_wait(net::redirect_error(net::use_awaitable, ec));
      if (closed_) break;
      if (std::chrono::steady_clock::now() - last_seen_ > kIdleLimit) {
        close_transport();
        break;
      }
      channels_.close_stale();
      if (++ticks_ % kRecheckTicks == 0) channels_.recheck_private();
    }
  }

  // Cuts the TCP connection without a closing handshake. The pending read in run then fails, and
  // run does the cleaning up through shut. Errors are ignored, so a second call does no harm.
  void close_transport() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  void shut() {
    closed_ = true;
    ticker_.cancel();
    channels_.leave_all();
  }

  State& st_;
  Strand strand_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer ticker_;
  Vsn vsn_;
  Channels channels_;
  std::deque<Outgoing> queue_;
  const net::execution_context* home_;  // the loop the connection was accepted onto: it stays there
  bool closed_ = false;
  bool writing_ = false;  // a write of the queue's front is under way
  std::chrono::steady_clock::time_point last_seen_;
  long ticks_ = 0;
};

Response refuse(const Request& req, http::status status, const std::string& message) {
  return json_response(status, Json{{"message", message}}, req.version());
}

}  // namespace

void init(App& app) {
  auto st = std::make_shared<State>();
  st->app = &app;
  try {
    auto lease = app.pool->lease();
    // Failing here does not stop the start-up: the error is logged, and make_binding can still
    // publish tables of `public` one at a time.
    lease->exec("select realtime.publish_all()");
    lease->exec("delete from realtime.changes where committed_at < now() - interval '1 minute'");
  } catch (const db::Error& e) {
    log::line("realtime", std::string("could not publish the tables: ") + e.message);
  }
  app.realtime = st;
  // A login session that ends takes its channels with it at once, not at the sockets' next tick.
  if (app.ended_sessions) {
    // The callback holds a weak reference, so being registered does not keep the State alive.
    app.ended_sessions->on_ended([weak = std::weak_ptr<State>(st)](const std::vector<std::string>& ids) {
      auto s = weak.lock();
      if (!s) return;
      // Sinks are collected under the lock and called after it is released. A socket with two
      // matching joins appears twice, which is harmless: its second recheck finds nothing left to
      // close.
      std::vector<std::shared_ptr<Sink>> sinks;
      {
        std::lock_guard lock(s->m);
        for (auto& [_, joins] : s->members) {
          for (auto& j : joins) {
            const auto sid = j->current_claims().session_id;
            if (!sid || std::find(ids.begin(), ids.end(), *sid) == ids.end()) continue;
            if (auto sink = j->sink.lock()) sinks.push_back(std::move(sink));
          }
        }
      }
      for (auto& sink : sinks) sink->recheck();
    });
  }
  // Started last, when the tables are published, old changes are deleted and `app.realtime` is
  // set.
  start_feed(*st);
}

void stop(App& app) {
  if (app.realtime) stop_feed(*app.realtime);
}

net::awaitable<void> serve_websocket(App& app, beast::tcp_stream stream, Request req) {
  // This copy keeps the State alive while the socket runs, since Socket itself holds a plain
  // reference.
  auto st = app.realtime;
  if (!st) co_return;
  auto params = query_params(req.target());
  // The address comes before the header because browsers cannot set headers of their own on a
  // WebSocket.
  std::string apikey = params.count("apikey") ? params["apikey"] : std::string(req["apikey"]);
  auto vsn = parse_vsn(params.count("vsn") ? params["vsn"] : "");
  beast::error_code ec;
  // The upgrade has not been accepted yet, so a refusal is still an ordinary HTTP response, after
  // which the connection closes.
  if (!vsn) {
    auto res = refuse(req, http::status::bad_request, "Versión del protocolo no admitida");
    res.keep_alive(false);
    co_await http::async_write(stream, res, net::redirect_error(net::use_awaitable, ec));
    co_return;
  }
  Claims key_claims;
  // The response is kept for after the handler because `co_await` is not allowed inside a catch
  // block.
  std::optional<Response> refusal;
  try {
    key_claims = claims_for(app, apikey, std::nullopt);
  } catch (const jwt::AuthError& e) {
    refusal = refuse(req, e.status, e.what());
  }
  if (refusal) {
    refusal->keep_alive(false);
    co_await http::async_write(stream, *refusal, net::redirect_error(net::use_awaitable, ec));
    co_return;
  }

  // The connection moves onto a strand of its own, so its reader, writer and timers never overlap.
  stream.expires_never();
  auto strand = net::make_strand(stream.get_executor());
  // A socket cannot change its executor, so the native handle is taken out and given to a new
  // stream built on the strand. The protocol, IPv4 or IPv6, is read first because `assign` needs
  // it.
  auto raw = stream.release_socket();
  auto protocol = raw.local_endpoint(ec).protocol();
  if (ec) co_return;
  beast::tcp_stream own(strand);
  own.socket().assign(protocol, raw.release(), ec);
  if (ec) co_return;
  auto socket = std::make_shared<Socket>(*st, strand, std::move(own), *vsn, apikey, std::move(key_claims));
  // Waiting here keeps this coroutine, and the State it holds, in place until the connection has
  // ended.
  co_await net::co_spawn(strand, socket->run(std::move(req)), net::use_awaitable);
}

Response handle_http(App& app, const Request& req, const Claims& claims, std::string_view path) {
  auto st = app.realtime;
  if (path != "/api/broadcast" || !st) return refuse(req, http::status::not_found, "Not found");
  if (req.method() != http::verb::post) return refuse(req, http::status::method_not_allowed, "Method not allowed");
  Json body = Json::parse(req.body(), nullptr, false);
  // Text that is not JSON gives a discarded value, which is not an object either, so this test
  // covers both.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array())
    return refuse(req, http::status::bad_request, "El cuerpo debe tener una lista \"messages\"");

  struct Out {
    std::string topic, event;
    Json payload;
    bool is_private;
  };
  // The request is handled in three passes: check and copy each message, ask for rights, then
  // send. An error in the last message therefore stops the first from going out.
  std::vector<Out> out;
  for (const auto& m : body["messages"]) {
    if (!m.is_object() || !m.contains("topic") || !m["topic"].is_string() || m["topic"].get<std::string>().empty() ||
        !m.contains("event") || !m["event"].is_string())
      return refuse(req, http::status::bad_request, "Cada mensaje necesita \"topic\" y \"event\"");
    auto priv = m.find("private");
    // A null `private` is accepted and means public.
    if (priv != m.end() && !priv->is_boolean() && !priv->is_null())
      return refuse(req, http::status::bad_request, "\"private\" debe ser verdadero o falso");
    out.push_back({m["topic"].get<std::string>(), m["event"].get<std::string>(),
                   m.contains("payload") ? m["payload"] : Json::object(), priv != m.end() && *priv == true});
  }
  // Every private message must be allowed before any is sent.
  for (const auto& o : out) {
    if (!o.is_private) continue;
    try {
      if (!private_access(app, claims, o.topic).broadcast)
        return refuse(req, http::status::forbidden,
                      "No autorizado: no tienes permiso para difundir en el canal " + o.topic);
    } catch (const db::Error& e) {
      return refuse(req, http::status::internal_server_error, e.message);
    }
  }
  for (const auto& o : out) {
    // Topics arrive here without the prefix: `room1` becomes `public:realtime:room1` or
    // `private:realtime:room1`. The two are separate channels, so a public message does not reach
    // a private one of the same name.
    std::string key = (o.is_private ? "private:" : "public:") + std::string(kTopicPrefix) + o.topic;
    // There is no sending join to leave out, hence the null pointer.
    fan_out_broadcast(*st, key, nullptr, true, o.event, o.payload, nullptr, nullptr);
  }
  Response res{http::status::accepted, req.version()};
  res.prepare_payload();
  return res;
}

}  // namespace kavix::backend::realtime
