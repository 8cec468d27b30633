// The channel-join protocol of one socket: joins (with their tokens, private-topic rules and change
// subscriptions), leaves, access-token updates, broadcast and presence, and the closing of channels
// whose token expired or whose login session ended.
#include "channels.hpp"

#include "../core/log.hpp"
#include "../core/sessions.hpp"
#include "../core/text.hpp"

#include <algorithm>

namespace kavix::backend::realtime {

namespace {

// Both limits are inclusive: the 100th channel or subscription is accepted and the next one
// refused.
constexpr std::size_t kMaxJoinsPerSocket = 100;
constexpr std::size_t kMaxBindingsPerJoin = 100;

using text::upper;

// Reads the expiry from the token's raw claims; nullopt when there is none or it is not a number,
// and on_join then skips its expiry check.
std::optional<std::int64_t> expiry_of(const Claims& c) {
  auto it = c.raw.find("exp");
  if (it != c.raw.end() && it->is_number()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A boolean setting of a join's configuration; anything but `true` is off.
bool flag(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A missing section and one of the wrong type both become an empty object, so the callers can look
// up settings in the result without testing it. The config itself must be an object.
Json section(const Json& config, const char* key) {
  auto it = config.find(key);
  return it != config.end() && it->is_object() ? *it : Json::object();
}

std::string join_refused(const std::string& subtopic) {
  return "No autorizado: no tienes permiso para leer el canal " + subtopic;
}

// A refusal whose text is meant for the client: on_join catches it and sends the message as the
// reason of its error reply.
struct JoinError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks one postgres_changes entry against the catalogue and makes sure its table is published.
// Filters may name only columns the subscriber's role can read, or they would reveal hidden values.
Binding make_binding(State& st, db::Connection& c, const Json& entry, Role role) {
  if (!entry.is_object()) throw JoinError("Suscripción de cambios no válida");
  Binding b;
  // The id is drawn before the checks, so a refused entry leaves a gap in the numbering. The
  // client gets the id back in the join reply.
  b.id = st.next_binding_id++;
  auto event = entry.find("event");
  b.event = event != entry.end() && event->is_string() ? upper(event->get<std::string>()) : "";
  // Case does not matter, since "insert" was raised to INSERT above. A missing or non-text event
  // became an empty string and is refused here.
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
  auto filter = parse_filter(filter_text);
  if (!filter) throw JoinError("Filtro de cambios no válido: " + filter_text);
  b.filter = std::move(*filter);
  // A whole-schema subscription ends here: with no table there is no column to check a filter
  // against, and nothing is looked up or published.
  if (b.table == "*") {
    if (!b.filter.conditions.empty()) throw JoinError("Un filtro necesita una tabla");
    return b;
  }
  // One row answers everything needed below: the table's oid, whether it already has the
  // kavix_realtime trigger, its live columns, and those the role may read. The kinds 'r' and 'p'
  // are ordinary and partitioned tables, so a view is reported as not existing.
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
  // Publishing is attempted only for a table in public that lacks the trigger. A failure is logged
  // and the subscription still goes ahead.
  if (r.get(0, 1) != "t" && b.schema == "public") {
    try {
      c.exec("select realtime.publish($1::oid::regclass)", {r.get(0, 0)});
    } catch (const db::Error& e) {
      log::line("realtime", std::string("could not publish ") + b.schema + "." + b.table + ": " + e.message);
    }
  }
  return b;
}

}  // namespace

Claims claims_for(const App& app, const std::string& apikey, const std::optional<std::string>& token) {
  return caller_claims(app, apikey, token);
}

// Asks the database, under the given claims, what they permit on the topic. The rules run inside
// one transaction, so the three answers belong to the same caller and presence key.
Access private_access(App& app, const Claims& claims, const std::string& subtopic, const std::string& presence_key) {
  auto lease = app.pool->lease();
  db::Transaction tx(*lease, claims, true);
  // The last argument makes the setting local to this transaction; otherwise the pooled connection
  // would carry the presence key over to its next user.
  tx.exec("select set_config('realtime.presence_key', $1, true)", {presence_key});
  auto r = tx.exec(
      "select realtime.can_access($1, 'join'), realtime.can_access($1, 'broadcast'), "
      "realtime.can_access($1, 'presence')",
      {subtopic});
  return {r.get(0, 0) == "t", r.get(0, 1) == "t", r.get(0, 2) == "t"};
}

Channels::Channels(State& st, Vsn vsn, std::string apikey, Claims key_claims, Push push)
    : st_(st), vsn_(vsn), apikey_(std::move(apikey)), key_claims_(std::move(key_claims)), push_(std::move(push)) {}

void Channels::leave_all() {
  // A join is registered twice, in the shared state by add_join and in this socket's map, so it
  // has to be taken out of both.
  for (auto& [_, join] : joins_) remove_join(st_, join);
  joins_.clear();
}

// Asks again for the rights of each private join, with the claims it holds now. Refused joins are
// gathered first and closed after the loop, because close_channel erases from the map being
// walked. When the database fails, the join keeps the rights it had.
void Channels::recheck_private() {
  std::vector<std::shared_ptr<Join>> refused;
  for (auto& [_, j] : joins_) {
    if (!j->is_private) continue;
    try {
      Access access = private_access(*st_.app, j->current_claims(), j->subtopic, j->presence_key);
      if (!access.join) {
        refused.push_back(j);
        continue;
      }
      // The same mutex guards these flags where broadcast and on_presence read them.
      std::lock_guard lock(j->m);
      j->may_broadcast = access.broadcast;
      j->may_track = access.presence;
    } catch (const db::Error& e) {
      log::line("realtime", "could not judge a private join again: " + e.message);
    }
  }
  for (auto& j : refused) close_channel(j, join_refused(j->subtopic));
}

void Channels::push(const Message& m) { push_({false, encode_text(vsn_, m)}); }

void Channels::reply(const Message& to, const char* status, Json response) {
  // Without a ref the client has nothing to match an answer to, so none is sent.
  if (!to.ref) return;
  push({to.join_ref, to.ref, to.topic, "phx_reply", Json{{"status", status}, {"response", std::move(response)}}});
}

// Tells the client the reason, then that the channel is closed, and last drops the join from the
// shared state and the map. Pass a shared_ptr of your own, not the one stored in joins_: the erase
// destroys that one while it is still in use here.
void Channels::close_channel(const std::shared_ptr<Join>& join, const std::string& reason) {
  push({join->join_ref, std::nullopt, join->topic, "system",
        Json{{"channel", join->subtopic}, {"extension", "system"}, {"message", reason}, {"status", "error"}}});
  push({join->join_ref, join->join_ref, join->topic, "phx_close", Json::object()});
  remove_join(st_, join);
  joins_.erase(join->topic);
}

// Why a join may no longer be used: its token expired or its login session ended; null when it may.
const char* Channels::stale_reason(const Join& join) const {
  if (join.expired(now_seconds())) return "JWT expired";
  const auto& ended = st_.app->ended_sessions;
  if (ended) {
    // current_claims is read afresh because an access_token message may have replaced the claims
    // since the join. Claims without a session id cannot be ended this way and last until they
    // expire.
    const Claims claims = join.current_claims();
    if (claims.session_id && ended->contains(*claims.session_id)) return jwt::kSessionEnded;
  }
  return nullptr;
}

// Closes the channels that may no longer be used. Returns whether `only` (when given) was closed.
bool Channels::close_stale(const std::shared_ptr<Join>& only) {
  // Collected before closing, since close_channel erases from joins_ and would break the loop over
  // it.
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

std::shared_ptr<Join> Channels::joined(const std::string& topic) {
  auto it = joins_.find(topic);
  return it == joins_.end() ? nullptr : it->second;
}

// Routes one text message. Heartbeats, joins and leaves are handled without a usable join;
// everything after them needs one that is neither expired nor ended. An event that matches no
// branch is dropped without a reply.
void Channels::on_message(const Message& m) {
  if (m.topic == "phoenix") {
    if (m.event == "heartbeat") reply(m, "ok", Json::object());
    // Any message on this topic sweeps all channels of the socket, so a quiet channel with an
    // expired token is closed at the next heartbeat.
    close_stale();
    return;
  }
  if (m.event == "phx_join") return on_join(m);
  auto join = joined(m.topic);
  if (m.event == "phx_leave") {
    // A late leave must not remove the join that replaced its own: after a rejoin with join_ref
    // "5", a leave carrying "1" changes nothing but is still answered ok.
    if (join && (!m.join_ref || *m.join_ref == join->join_ref)) {
      remove_join(st_, join);
      joins_.erase(m.topic);
    }
    return reply(m, "ok", Json::object());
  }
  if (!join) return reply(m, "error", Json{{"reason", "unmatched topic"}});
  // No reply to the message itself: closing has already sent the reason and phx_close.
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

void Channels::on_binary(const BinaryBroadcast& b) {
  // Wrapped as a text message so that replies and the permission check take the same path as
  // on_message.
  Message m{b.join_ref, b.ref, b.topic, "broadcast", Json::object()};
  auto join = joined(b.topic);
  if (!join) return reply(m, "error", Json{{"reason", "unmatched topic"}});
  if (close_stale(join)) return;
  if (b.json) {
    broadcast(join, m, b.event, Json::parse(b.payload), nullptr, b.metadata);
  } else {
    // Content that is not JSON is handed on as raw bytes by pointer, with a null JSON payload in
    // its place.
    broadcast(join, m, b.event, nullptr, &b.payload, b.metadata);
  }
}

// The content comes either in payload or, when raw is not null, in raw. The permission is copied
// under the lock, which is released before the fan-out so that it is not held during delivery.
void Channels::broadcast(const std::shared_ptr<Join>& join, const Message& m, const std::string& event,
                         const Json& payload, const std::string* raw, const Json& metadata) {
  bool allowed;
  {
    std::lock_guard lock(join->m);
    allowed = join->may_broadcast;
  }
  if (!allowed) {
    return reply(m, "error",
                 Json{{"reason", "No autorizado: no tienes permiso para difundir en el canal " + join->subtopic}});
  }
  Json meta = metadata.is_object() ? metadata : Json(nullptr);
  fan_out_broadcast(st_, join->topic_key(), join.get(), join->self, event, payload, raw, meta);
  // Success is confirmed only if the join asked for it with ack; a refusal above is answered in
  // either case.
  if (join->ack) reply(m, "ok", Json::object());
}

void Channels::on_presence(const std::shared_ptr<Join>& join, const Message& m) {
  bool allowed;
  {
    std::lock_guard lock(join->m);
    allowed = join->may_track;
  }
  auto ev = m.payload.is_object() ? m.payload.find("event") : m.payload.end();
  std::string event = ev != m.payload.end() && ev->is_string() ? ev->get<std::string>() : "";
  // The form is judged before the permission, so an unknown event gets this message even on a
  // channel where presence is not allowed.
  if (event != "track" && event != "untrack") return reply(m, "error", Json{{"reason", "Presencia no válida"}});
  if (!allowed) {
    return reply(
        m, "error",
        Json{{"reason", "No autorizado: no tienes permiso para anunciar presencia en el canal " + join->subtopic}});
  }
  if (event == "track") {
    // Tracking without a payload announces an empty object; nullopt, below, is what withdraws the
    // presence.
    set_presence(st_, join, m.payload.contains("payload") ? m.payload["payload"] : Json::object());
  } else {
    set_presence(st_, join, std::nullopt);
  }
  reply(m, "ok", Json::object());
}

// Replaces the token of an open channel. A message without a token is ignored, but one that is not
// accepted closes the channel. A private channel is judged again under the new claims before
// anything is stored, so the old claims and rights stay in force until the new ones are known.
void Channels::on_access_token(const std::shared_ptr<Join>& join, const Message& m) {
  auto token = m.payload.find("access_token");
  if (token == m.payload.end() || !token->is_string()) return;
  Claims claims;
  try {
    claims = claims_for(*st_.app, apikey_, token->get<std::string>());
  } catch (const jwt::AuthError& e) {
    return close_channel(join, e.what());
  }
  Access access{true, true, true};
  if (join->is_private) {
    try {
      access = private_access(*st_.app, claims, join->subtopic, join->presence_key);
    } catch (const db::Error& e) {
      return close_channel(join, e.message);
    }
    if (!access.join) return close_channel(join, join_refused(join->subtopic));
  }
  // Claims, expiry and rights change under one lock, so that a reader holding it never sees a new
  // token with old rights.
  std::lock_guard lock(join->m);
  join->claims = std::move(claims);
  // Read from join->claims because the local claims were moved from on the line above.
  join->exp = expiry_of(join->claims);
  join->may_broadcast = access.broadcast;
  join->may_track = access.presence;
}

void Channels::on_join(const Message& m) {
  // Older messages may carry no join_ref; the message's own ref then names the join, and the
  // replies below use it too.
  std::string join_ref = m.join_ref ? *m.join_ref : m.ref.value_or("");
  Message answer = m;
  answer.join_ref = join_ref;
  const Json& p = m.payload;
  Json config = p.is_object() && p.contains("config") && p["config"].is_object() ? p["config"] : Json::object();

  // A rejoin of the same topic replaces the previous join.
  if (auto old = joined(m.topic)) {
    // The old join goes before the new one is checked, so a refused rejoin leaves the topic with
    // no join at all.
    remove_join(st_, old);
    joins_.erase(m.topic);
  }

  // Counted after the replacement: with 100 channels open, a rejoin drops to 99 and passes, while
  // a new topic is refused.
  if (joins_.size() >= kMaxJoinsPerSocket)
    return reply(answer, "error", Json{{"reason", "Demasiados canales abiertos en esta conexión"}});

  // Without a token, or with an empty one, the join runs under the claims of the socket's API key.
  Claims claims = key_claims_;
  if (auto t = p.find("access_token");
      p.is_object() && t != p.end() && t->is_string() && !t->get<std::string>().empty()) {
    try {
      claims = claims_for(*st_.app, apikey_, t->get<std::string>());
    } catch (const jwt::AuthError& e) {
      return reply(answer, "error", Json{{"reason", e.what()}});
    }
  }

  auto join = std::make_shared<Join>();
  join->sink = sink_;
  join->vsn = vsn_;
  join->topic = m.topic;
  join->subtopic = m.topic.starts_with(kTopicPrefix) ? m.topic.substr(kTopicPrefix.size()) : m.topic;
  join->join_ref = join_ref;
  const Json broadcast = section(config, "broadcast");
  join->self = flag(broadcast, "self");
  join->ack = flag(broadcast, "ack");
  const Json presence = section(config, "presence");
  join->presence_enabled = flag(presence, "enabled");
  std::string key = presence.contains("key") && presence["key"].is_string() ? presence["key"].get<std::string>() : "";
  // Joins that name no key each get a new one, so they do not share a presence entry by accident.
  join->presence_key = key.empty() ? new_uuid() : key;
  join->is_private = flag(config, "private");
  join->exp = expiry_of(claims);
  // A token that expires in this very second is already refused.
  if (join->exp && *join->exp <= now_seconds()) return reply(answer, "error", Json{{"reason", "JWT expired"}});

  Json mirrored = Json::array();
  try {
    if (join->is_private) {
      Access access = private_access(*st_.app, claims, join->subtopic, join->presence_key);
      if (!access.join) return reply(answer, "error", Json{{"reason", join_refused(join->subtopic)}});
      join->may_broadcast = access.broadcast;
      join->may_track = access.presence;
    }
    // A missing list and a null one both mean no subscriptions.
    Json changes = config.contains("postgres_changes") ? config["postgres_changes"] : Json::array();
    if (changes.is_null()) changes = Json::array();
    if (!changes.is_array()) throw JoinError("Suscripción de cambios no válida");
    if (changes.size() > kMaxBindingsPerJoin) throw JoinError("Demasiadas suscripciones de cambios en un canal");
    if (!changes.empty()) {
      // One connection serves all entries. It runs without the caller's claims, which is why
      // make_binding is given the role to check columns for.
      auto lease = st_.app->pool->lease();
      for (const auto& entry : changes) {
        join->bindings.push_back(make_binding(st_, *lease, entry, claims.role));
        // The entry goes back as it was sent plus its id, in the same order, so the client can
        // tell which subscription each id belongs to.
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
  // Moved only now, because the checks above still needed the claims.
  join->claims = std::move(claims);

  // From here on the join is shared, so it must be complete. The writes above need no lock because
  // nothing else could reach it yet.
  add_join(st_, join);
  joins_[m.topic] = join;
  reply(answer, "ok", Json{{"postgres_changes", mirrored}});
  if (!join->bindings.empty()) {
    push({join_ref, std::nullopt, m.topic, "system",
          Json{{"channel", join->subtopic},
               {"extension", "postgres_changes"},
               {"message", "Subscribed to PostgreSQL"},
               {"status", "ok"}}});
  }
  if (join->presence_enabled) send_presence_state(st_, *join);
}

}  // namespace kavix::backend::realtime
