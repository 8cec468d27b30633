// Realtime over Phoenix channels: one coroutine-driven WebSocket per client, a channel per topic and
// one join state per join reference; broadcast, presence and change feeds; the HTTP broadcast route.
#include "../core/log.hpp"
#include "../core/sessions.hpp"
#include "../core/text.hpp"
#include "../core/url.hpp"
#include "state.hpp"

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
// A larger message makes the read fail, which ends the connection.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr auto kIdleLimit = std::chrono::seconds(75);  // three missed heartbeats
// The step of each socket's periodic checks. A silent client is therefore noticed between 75 and
// 80 seconds after its last frame, and private joins are judged again about every 30 seconds, on
// each sixth tick.
constexpr auto kTick = std::chrono::seconds(5);
// How often the joins of private topics are judged again, so that a member who lost the right to a
// topic (suspended, removed) leaves it without waiting for a new token.
constexpr int kRecheckTicks = 6;
constexpr std::string_view kTopicPrefix = "realtime:";
constexpr std::size_t kMaxJoinsPerSocket = 100;
constexpr std::size_t kMaxBindingsPerJoin = 100;

// The parameters of the socket's address; a repeated one keeps its last value.
std::map<std::string, std::string> query_params(std::string_view target) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : url::query_pairs(target)) out[std::move(k)] = std::move(v);
  return out;
}

// The identity behind a token, as the front door would judge a request carrying the socket's API key
// and that token as its bearer. Throws jwt::AuthError.
Claims claims_for(const App& app, const std::string& apikey, const std::optional<std::string>& token) {
  return caller_claims(app, apikey, token);
}

std::optional<std::int64_t> expiry_of(const Claims& c) {
  // Nullopt means the token carries no numeric expiry; on_join then skips its expiry test.
  auto it = c.raw.find("exp");
  if (it != c.raw.end() && it->is_number()) return it->get<std::int64_t>();
  return std::nullopt;
}

using text::upper;

// A boolean setting of a join's configuration; anything but `true` is off.
bool flag(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

Json section(const Json& config, const char* key) {
  // Falling back to an empty object lets callers look up settings without first checking that the
  // section was sent.
  auto it = config.find(key);
  return it != config.end() && it->is_object() ? *it : Json::object();
}

// Rights start as refused and are granted one by one.
struct Access {
  bool join = false, broadcast = false, presence = false;
};

// What the caller may do on a private topic, decided by realtime.can_access under its own role. The
// join's presence key is named to the rules in realtime.presence_key, so a rule can insist that a
// member announces presence only under its own identity.
Access private_access(App& app, const Claims& claims, const std::string& subtopic,
                      const std::string& presence_key = {}) {
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The last argument limits the setting to this transaction, so the pooled connection does not
  // carry one caller's presence key to the next. It must come before the query below, whose rules
  // read it.
  tx.exec("select set_config('realtime.presence_key', $1, true)", {presence_key});
  auto r = tx.exec(
      "select realtime.can_access($1, 'join'), realtime.can_access($1, 'broadcast'), "
      "realtime.can_access($1, 'presence')",
      {subtopic});
  // PostgreSQL writes a true boolean as `t`; any other text counts as a refusal.
  return {r.get(0, 0) == "t", r.get(0, 1) == "t", r.get(0, 2) == "t"};
}

std::string join_refused(const std::string& subtopic) {
  return "No autorizado: no tienes permiso para leer el canal " + subtopic;
}

// A join refused for what the client asked. Its text is written for the client: on_join sends it
// back as the reason.
struct JoinError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks one postgres_changes entry against the catalogue and makes sure its table is published.
// Filters may name only columns the subscriber's role can read, or they would reveal hidden values.
Binding make_binding(State& st, db::Connection& c, const Json& entry, Role role) {
  if (!entry.is_object()) throw JoinError("Suscripción de cambios no válida");
  Binding b;
  // The number is taken before the entry is checked, so a refused entry leaves a gap in the
  // sequence.
  b.id = st.next_binding_id++;
  auto event = entry.find("event");
  // Case does not matter in the event name. An absent one becomes empty and is refused just below.
  b.event = event != entry.end() && event->is_string() ? upper(event->get<std::string>()) : "";
  if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE")
    throw JoinError("Evento de cambios no válido: " + (event != entry.end() ? event->dump() : std::string("null")));
  auto schema = entry.find("schema");
  b.schema = schema != entry.end() && schema->is_string() ? schema->get<std::string>() : "public";
  auto table = entry.find("table");
  b.table = table != entry.end() && table->is_string() ? table->get<std::string>() : "*";
  std::string filter_text;
  if (auto f = entry.find("filter"); f != entry.end() && !f->is_null()) {
    if (!f->is_string()) throw JoinError("Filtro de cambios no válido");
    filter_text = f->get<std::string>();
  }
  // An absent filter leaves the text empty, which parses to no conditions and so lets each row
  // through.
  auto filter = parse_filter(filter_text);
  if (!filter) throw JoinError("Filtro de cambios no válido: " + filter_text);
  b.filter = std::move(*filter);
  // Without a single table there is no column list to check a filter against, so a wildcard takes
  // none and skips the catalogue.
  if (b.table == "*") {
    if (!b.filter.conditions.empty()) throw JoinError("Un filtro necesita una tabla");
    return b;
  }
  // One query fetches what the checks below need: the table's oid, whether its `kavix_realtime`
  // trigger exists, its live columns, and those the role may read. Only ordinary and partitioned
  // tables are found, so a view is reported as not existing.
  auto r = c.exec(
      "select c.oid::text, exists (select 1 from pg_trigger t where t.tgrelid = c.oid and t.tgname = 'kavix_realtime'), "
      "array_to_json(array(select a.attname::text from pg_attribute a "
      "where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped))::text, "
      "array_to_json(realtime.readable_columns(c.oid, $3))::text "
      "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = $1 and c.relname = $2 and c.relkind in ('r', 'p')",
      {b.schema, b.table, std::string(role_name(role))});
  if (r.rows() == 0) throw JoinError("La tabla " + b.schema + "." + b.table + " no existe");
  Json columns = Json::parse(r.get(0, 2));
  Json readable = Json::parse(r.get(0, 3));
  for (const auto& cond : b.filter.conditions) {
    // Existence is tested before permission so that a misspelt column gets its own message.
    if (std::find(columns.begin(), columns.end(), cond.column) == columns.end())
      throw JoinError("La columna " + cond.column + " no existe en " + b.schema + "." + b.table);
    if (std::find(readable.begin(), readable.end(), cond.column) == readable.end())
      throw JoinError("No tienes permiso para filtrar por la columna " + cond.column);
  }
  // A table in `public` without the trigger, such as one created after init ran, is published on
  // first use. A failure is only logged, and the join still succeeds. Passing the oid avoids
  // quoting the table name.
  if (r.get(0, 1) != "t" && b.schema == "public") {
    try {
      c.exec("select realtime.publish($1::oid::regclass)", {r.get(0, 0)});
    } catch (const db::Error& e) {
      log::line("realtime", std::string("could not publish ") + b.schema + "." + b.table + ": " + e.message);
    }
  }
  return b;
}

// The loop of the event loop's that runs on this thread, if any.
const net::execution_context* loop_of_this_thread(const State& st) {
  if (!st.app) return nullptr;
  for (auto* loop : st.app->loops)
    if (loop->get_executor().running_in_this_thread()) return loop;
  return nullptr;
}

// One client connection and its joins. Its state belongs to the strand: run reads frames, tick
// does the periodic checks, and enqueue with write_front sends, with no lock of their own. Calls
// from other threads come in through recheck, send and deliver, which hop onto the strand first.
// Each handler holds a shared_ptr to the socket, so it stays alive until the last one has
// finished. Joins are also visible to other threads, which is why their changing fields are
// guarded by the join's own mutex.
class Socket : public Sink, public std::enable_shared_from_this<Socket> {
 public:
  using Strand = net::strand<net::any_io_executor>;

  // The stream must already run on `strand`, because its completion handlers touch the socket's
  // state. The constructor has to be called on the thread of the connection's loop, since `home_`
  // is found by asking which loop is running here.
  Socket(State& st, Strand strand, beast::tcp_stream stream, Vsn vsn, std::string apikey, Claims key_claims)
      : st_(st),
        strand_(strand),
        ws_(std::move(stream)),
        ticker_(strand),
        vsn_(vsn),
        apikey_(std::move(apikey)),
        key_claims_(std::move(key_claims)),
        home_(loop_of_this_thread(st)) {}

  Vsn vsn() const override { return vsn_; }

  void recheck() override {
    net::post(strand_, [self = shared_from_this()] {
      // The socket may have shut down while this handler waited its turn.
      if (!self->closed_) self->close_stale();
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
    // The websocket layer has its own handshake and idle timers, used here in place of the TCP
    // stream's.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    beast::error_code ec;
    // The upgrade request was already read as HTTP, so it is passed in rather than read from the
    // stream again.
    co_await ws_.async_accept(req, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    auto self = shared_from_this();
    net::co_spawn(
        strand_, [self]() { return self->tick(); }, net::detached);
    // Set before the first wait in tick is over, so that the idle check never sees the unset time.
    last_seen_ = std::chrono::steady_clock::now();
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws_.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
      // The one way out of the loop: the peer left, a message was too large, or close_transport
      // closed the socket. Each leads to shut.
      if (ec) break;
      last_seen_ = std::chrono::steady_clock::now();
      std::string data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      // An exception costs the client that one message, not the connection. A frame that does not
      // decode is ignored without an answer.
      try {
        if (ws_.got_text()) {
          if (auto m = decode_text(vsn_, data)) on_message(*m);
        } else if (auto b = decode_binary_push(data)) {
          on_binary(*b);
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
      // shut cancels the timer to end the wait early, so the flag has to be read again before
      // anything else is done.
      if (closed_) break;
      if (std::chrono::steady_clock::now() - last_seen_ > kIdleLimit) {
        close_transport();
        break;
      }
      close_stale();
      // This asks the database about each private join, so it runs less often than the checks
      // above.
      if (++ticks_ % kRecheckTicks == 0) recheck_private();
    }
  }

  void recheck_private() {
    // Refused joins are gathered first, because close_channel erases from `joins_` and would
    // invalidate the iterator of this loop.
    std::vector<std::shared_ptr<Join>> refused;
    for (auto& [_, j] : joins_) {
      if (!j->is_private) continue;
      try {
        Access access = private_access(*st_.app, j->current_claims(), j->subtopic, j->presence_key);
        if (!access.join) {
          refused.push_back(j);
          continue;
        }
        std::lock_guard lock(j->m);
        j->may_broadcast = access.broadcast;
        j->may_track = access.presence;
      } catch (const db::Error& e) {
        // When the database cannot answer, the join keeps the rights it had, and the next round
        // asks again.
        log::line("realtime", "could not judge a private join again: " + e.message);
      }
    }
    for (auto& j : refused) close_channel(j, join_refused(j->subtopic));
  }

  // Cuts the TCP connection without a closing handshake. The pending read in run then fails, and
  // run does the cleaning up through shut. Errors are ignored, so a second call does no harm.
  void close_transport() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  void shut() {
    // Set first, so that frames and rechecks still waiting on the strand find the socket closed
    // and do nothing.
    closed_ = true;
    ticker_.cancel();
    for (auto& [_, join] : joins_) remove_join(st_, join);
    joins_.clear();
  }

  void push(const Message& m) { enqueue({false, encode_text(vsn_, m)}); }

  void reply(const Message& to, const char* status, Json response) {
    // Without a ref the client has nothing to match an answer with, so none is sent, not even for
    // an error.
    if (!to.ref) return;
    push({to.join_ref, to.ref, to.topic, "phx_reply", Json{{"status", status}, {"response", std::move(response)}}});
  }

  void close_channel(const std::shared_ptr<Join>& join, const std::string& reason) {
    // The reason goes out first and `phx_close` second, since the client may forget the channel on
    // the latter. Callers must pass a shared_ptr of their own, not a reference into `joins_`,
    // because the erase at the end drops the map's copy.
    push({join->join_ref, std::nullopt, join->topic, "system",
          Json{{"channel", join->subtopic}, {"extension", "system"}, {"message", reason}, {"status", "error"}}});
    push({join->join_ref, join->join_ref, join->topic, "phx_close", Json::object()});
    remove_join(st_, join);
    joins_.erase(join->topic);
  }

  // Why a join may no longer be used: its token expired or its login session ended; null when it may.
  const char* stale_reason(const Join& join) const {
    if (join.expired(now_seconds())) return "JWT expired";
    const auto& ended = st_.app->ended_sessions;
    if (ended) {
      const Claims claims = join.current_claims();
      if (claims.session_id && ended->contains(*claims.session_id)) return jwt::kSessionEnded;
    }
    return nullptr;
  }

  // Closes the channels that may no longer be used. Returns whether `only` (when given) was closed.
  bool close_stale(const std::shared_ptr<Join>& only = nullptr) {
    // Closing erases from `joins_`, so the stale joins are collected before any is closed.
    std::vector<std::pair<std::shared_ptr<Join>, const char*>> closing;
    if (only) {
      if (const char* why = stale_reason(*only)) closing.emplace_back(only, why);
    } else {
      for (auto& [_, j] : joins_)
        if (const char* why = stale_reason(*j)) closing.emplace_back(j, why);
    }
    for (auto& [j, why] : closing) close_channel(j, why);
    return !closing.empty();
  }

  std::shared_ptr<Join> joined(const std::string& topic) {
    auto it = joins_.find(topic);
    return it == joins_.end() ? nullptr : it->second;
  }

  void on_message(const Message& m) {
    if (m.topic == "phoenix") {
      if (m.event == "heartbeat") reply(m, "ok", Json::object());
      // A heartbeat is also a chance to close stale channels without waiting for the next tick.
      close_stale();
      return;
    }
    if (m.event == "phx_join") return on_join(m);
    auto join = joined(m.topic);
    if (m.event == "phx_leave") {
      // A leave that names an older join must not end the current one. If the client has rejoined
      // with join_ref `5`, a late leave for `3` is answered with ok but changes nothing.
      if (join && (!m.join_ref || *m.join_ref == join->join_ref)) {
        remove_join(st_, join);
        joins_.erase(m.topic);
      }
      return reply(m, "ok", Json::object());
    }
    if (!join) return reply(m, "error", Json{{"reason", "unmatched topic"}});
    // Checked on each message, so a token that ran out since the last tick cannot be used in
    // between. This includes `access_token`: a new token must arrive before the old one expires.
    if (close_stale(join)) return;
    if (m.event == "access_token") return on_access_token(join, m);
    if (m.event == "broadcast") {
      const Json& p = m.payload;
      auto event = p.find("event");
      if (!p.is_object() || event == p.end() || !event->is_string())
        return reply(m, "error", Json{{"reason", "Difusión no válida"}});
      Json inner = p.contains("payload") ? p["payload"] : Json::object();
      return broadcast(join, m, event->get<std::string>(), inner, nullptr, nullptr);
    }
    if (m.event == "presence") return on_presence(join, m);
  }

  void on_binary(const BinaryBroadcast& b) {
    // Built so that the reply and broadcast paths for text frames can be shared; they use its
    // references and topic, not its payload.
    Message m{b.join_ref, b.ref, b.topic, "broadcast", Json::object()};
    auto join = joined(b.topic);
    if (!join) return reply(m, "error", Json{{"reason", "unmatched topic"}});
    if (close_stale(join)) return;
    if (b.json) {
      // decode_binary_push has already checked this text, so parsing it does not throw.
      broadcast(join, m, b.event, Json::parse(b.payload), nullptr, b.metadata);
    } else {
      // Bytes that are not JSON travel by pointer, with a null JSON payload beside them.
      broadcast(join, m, b.event, nullptr, &b.payload, b.metadata);
    }
  }

  void broadcast(const std::shared_ptr<Join>& join, const Message& m, const std::string& event, const Json& payload,
                 const std::string* raw, const Json& metadata) {
    bool allowed;
    {
      // The right is copied out, so the lock is not held during the fan-out.
      std::lock_guard lock(join->m);
      allowed = join->may_broadcast;
    }
    if (!allowed) {
      return reply(m, "error",
                   Json{{"reason", "No autorizado: no tienes permiso para difundir en el canal " + join->subtopic}});
    }
    Json meta = metadata.is_object() ? metadata : Json(nullptr);
    // The sender's join and its `self` setting go along, so the fan-out can tell whether the
    // sender gets a copy too.
    fan_out_broadcast(st_, join->topic_key(), join.get(), join->self, event, payload, raw, meta);
    // Success is confirmed only if the join asked for it, while a refusal is reported to any
    // message with a ref.
    if (join->ack) reply(m, "ok", Json::object());
  }

  void on_presence(const std::shared_ptr<Join>& join, const Message& m) {
    bool allowed;
    {
      std::lock_guard lock(join->m);
      allowed = join->may_track;
    }
    // The end iterator stands for both a payload that is not an object and one without `event`.
    auto ev = m.payload.is_object() ? m.payload.find("event") : m.payload.end();
    std::string event = ev != m.payload.end() && ev->is_string() ? ev->get<std::string>() : "";
    if (event != "track" && event != "untrack") return reply(m, "error", Json{{"reason", "Presencia no válida"}});
    // Withdrawing presence needs the same right as announcing it.
    if (!allowed) {
      return reply(
          m, "error",
          Json{{"reason", "No autorizado: no tienes permiso para anunciar presencia en el canal " + join->subtopic}});
    }
    if (event == "track") {
      set_presence(st_, join, m.payload.contains("payload") ? m.payload["payload"] : Json::object());
    } else {
      set_presence(st_, join, std::nullopt);
    }
    reply(m, "ok", Json::object());
  }

  void on_access_token(const std::shared_ptr<Join>& join, const Message& m) {
    auto token = m.payload.find("access_token");
    // A message without a token is ignored, and the join keeps its present claims.
    if (token == m.payload.end() || !token->is_string()) return;
    Claims claims;
    try {
      claims = claims_for(*st_.app, apikey_, token->get<std::string>());
    } catch (const jwt::AuthError& e) {
      // A token that is refused ends the channel; the join does not fall back to its previous
      // token.
      return close_channel(join, e.what());
    }
    // A public topic grants everything. Only a private one is put to the database again, under the
    // new claims.
    Access access{true, true, true};
    if (join->is_private) {
      try {
        access = private_access(*st_.app, claims, join->subtopic, join->presence_key);
      } catch (const db::Error& e) {
        return close_channel(join, e.message);
      }
      if (!access.join) return close_channel(join, join_refused(join->subtopic));
    }
    // Taken after the query, so the database is never waited for under the lock. Claims, expiry
    // and rights change together, so a reader holding the lock does not see a new token with old
    // rights.
    std::lock_guard lock(join->m);
    join->claims = std::move(claims);
    join->exp = expiry_of(join->claims);
    join->may_broadcast = access.broadcast;
    join->may_track = access.presence;
  }

  void on_join(const Message& m) {
    // A client that sends no join_ref is known by the ref of its join message, and the answer
    // below carries the same value.
    std::string join_ref = m.join_ref ? *m.join_ref : m.ref.value_or("");
    Message answer = m;
    answer.join_ref = join_ref;
    const Json& p = m.payload;
    Json config = p.is_object() && p.contains("config") && p["config"].is_object() ? p["config"] : Json::object();

    // A rejoin of the same topic replaces the previous join.
    if (auto old = joined(m.topic)) {
      // The old join goes before the new one is judged: if that is refused, the client is left
      // without the channel. Removing it first also lets a client at the limit of 100 rejoin a
      // topic it already holds.
      remove_join(st_, old);
      joins_.erase(m.topic);
    }

    if (joins_.size() >= kMaxJoinsPerSocket)
      return reply(answer, "error", Json{{"reason", "Demasiados canales abiertos en esta conexión"}});

    // Without a token of its own the join acts as the API key alone.
    Claims claims = key_claims_;
    if (auto t = p.find("access_token");
        p.is_object() && t != p.end() && t->is_string() && !t->get<std::string>().empty()) {
      try {
        claims = claims_for(*st_.app, apikey_, t->get<std::string>());
      } catch (const jwt::AuthError& e) {
        return reply(answer, "error", Json{{"reason", e.what()}});
      }
    }

    // Until add_join nobody else can see this object, so it is filled in without its lock, and an
    // early return leaves nothing to undo.
    auto join = std::make_shared<Join>();
    // A weak reference, because the socket owns its joins and a strong one back would keep both
    // alive forever.
    join->sink = weak_from_this();
    join->vsn = vsn_;
    join->topic = m.topic;
    // `realtime:room1` gives `room1`; a topic without the prefix is used whole.
    join->subtopic = m.topic.starts_with(kTopicPrefix) ? m.topic.substr(kTopicPrefix.size()) : m.topic;
    join->join_ref = join_ref;
    const Json broadcast = section(config, "broadcast");
    join->self = flag(broadcast, "self");
    join->ack = flag(broadcast, "ack");
    const Json presence = section(config, "presence");
    join->presence_enabled = flag(presence, "enabled");
    std::string key = presence.contains("key") && presence["key"].is_string() ? presence["key"].get<std::string>() : "";
    // A client that names no key gets a random one, so that two of them are not taken for the same
    // member.
    join->presence_key = key.empty() ? new_uuid() : key;
    join->is_private = flag(config, "private");
    join->exp = expiry_of(claims);
    if (join->exp && *join->exp <= now_seconds()) return reply(answer, "error", Json{{"reason", "JWT expired"}});

    Json mirrored = Json::array();
    try {
      if (join->is_private) {
        Access access = private_access(*st_.app, claims, join->subtopic, join->presence_key);
        if (!access.join) return reply(answer, "error", Json{{"reason", join_refused(join->subtopic)}});
        join->may_broadcast = access.broadcast;
        join->may_track = access.presence;
      }
      Json changes = config.contains("postgres_changes") ? config["postgres_changes"] : Json::array();
      if (changes.is_null()) changes = Json::array();
      if (!changes.is_array()) throw JoinError("Suscripción de cambios no válida");
      if (changes.size() > kMaxBindingsPerJoin) throw JoinError("Demasiadas suscripciones de cambios en un canal");
      if (!changes.empty()) {
        // One connection serves the whole list. private_access has returned its own by now, so a
        // join does not hold two at once.
        auto lease = st_.app->pool->lease();
        for (const auto& entry : changes) {
          join->bindings.push_back(make_binding(st_, *lease, entry, claims.role));
          // The entry goes back as it was sent, in the same order, with the server's id added or
          // put in place of one the client sent. make_binding has made sure that it is an object.
          Json echo = entry;
          echo["id"] = join->bindings.back().id;
          mirrored.push_back(std::move(echo));
        }
      }
    } catch (const JoinError& e) {
      return reply(answer, "error", Json{{"reason", e.what()}});
    } catch (const db::Error& e) {
      return reply(answer, "error", Json{{"reason", e.message}});
    }
    // Moved only now, because the checks above still needed the role.
    join->claims = std::move(claims);

    // From here other threads can send to this join. Their frames wait on the strand until this
    // handler ends, so the ok reply is queued ahead of them.
    add_join(st_, join);
    joins_[m.topic] = join;
    reply(answer, "ok", Json{{"postgres_changes", mirrored}});
    // A second message, after the ok, tells the client that its change feed is in place.
    if (!join->bindings.empty()) {
      push({join_ref, std::nullopt, m.topic, "system",
            Json{{"channel", join->subtopic},
                 {"extension", "postgres_changes"},
                 {"message", "Subscribed to PostgreSQL"},
                 {"status", "ok"}}});
    }
    if (join->presence_enabled) send_presence_state(st_, *join);
  }

  State& st_;
  Strand strand_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer ticker_;
  Vsn vsn_;
  std::string apikey_;
  // The identity of the API key alone, used for joins that bring no token.
  Claims key_claims_;
  // While a write is under way its frame stays at the front, and it counts towards the limit.
  std::deque<Outgoing> queue_;
  const net::execution_context* home_;  // the loop the connection was accepted onto: it stays there
  // Set by shut alone; after close_transport it stays false until the read loop has ended.
  bool closed_ = false;
  bool writing_ = false;  // a write of the queue's front is under way
  std::chrono::steady_clock::time_point last_seen_;
  long ticks_ = 0;
  std::map<std::string, std::shared_ptr<Join>> joins_;  // by topic; touched only on the strand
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
