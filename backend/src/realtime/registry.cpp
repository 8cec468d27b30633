/*
 * Keeps three maps in the shared State in step as joins come and go: members by topic key, table
 * subscriptions, and presence metas. add_join registers a join, remove_join undoes that and tells
 * the remaining members which metas left, and set_presence replaces what a join tracks. These
 * changes run under State::m, and the helpers ending in _locked rely on the caller holding it.
 * fan_out_broadcast takes the lock only to copy the member list, then encodes and sends without
 * it.
 */
#include "state.hpp"

#include <algorithm>
#include <chrono>

namespace kavix::backend::realtime {

void Join::send(Message msg) const {
  // The sink is held weakly, so a message for a connection that has already been destroyed is
  // dropped silently.
  if (auto s = sink.lock()) s->send({false, encode_text(vsn, msg)});
}

void Join::send_raw(Outgoing frame) const {
  if (auto s = sink.lock()) s->send(std::move(frame));
}

namespace {

std::string table_key(const Binding& b) { return b.schema + "." + b.table; }

Json metas_json(const std::vector<Meta>& metas) {
  Json list = Json::array();
  for (const auto& m : metas) {
    // A payload that isn't an object becomes an empty one, so the phx_ref key can always be set. A
    // phx_ref supplied in the payload is overwritten.
    Json one = m.payload.is_object() ? m.payload : Json::object();
    one["phx_ref"] = m.phx_ref;
    list.push_back(std::move(one));
  }
  return Json{{"metas", std::move(list)}};
}

// Sends a diff to the members that hold a presence state (the others buffer diffs forever).
// Caller holds State::m.
void send_diff_locked(State& st, const std::string& topic_key, const Json& joins, const Json& leaves,
                      const Join* skip) {
  auto it = st.members.find(topic_key);
  if (it == st.members.end()) return;
  for (const auto& member : it->second) {
    if (member.get() == skip || !member->presence_state_sent) continue;
    member->send(
        {member->join_ref, std::nullopt, member->topic, "presence_diff", Json{{"joins", joins}, {"leaves", leaves}}});
  }
}

// Removes the join's metas from the topic's presence; returns the leaves diff. Caller holds State::m.
Json drop_metas_locked(State& st, const Join& join) {
  Json leaves = Json::object();
  auto topic = st.presence.find(join.topic_key());
  if (topic == st.presence.end()) return leaves;
  for (auto key = topic->second.begin(); key != topic->second.end();) {
    auto& metas = key->second;
    std::vector<Meta> gone;
    for (auto m = metas.begin(); m != metas.end();) {
      // Ownership is matched by join address, so when two joins track under the same presence key,
      // only this join's metas leave and the key stays for the other.
      if (m->owner == &join) {
        gone.push_back(std::move(*m));
        m = metas.erase(m);
      } else {
        ++m;
      }
    }
    if (!gone.empty()) leaves[key->first] = metas_json(gone);
    key = metas.empty() ? topic->second.erase(key) : std::next(key);
  }
  if (topic->second.empty()) st.presence.erase(topic);
  return leaves;
}

Json state_locked(State& st, const std::string& topic_key) {
  Json state = Json::object();
  auto topic = st.presence.find(topic_key);
  if (topic == st.presence.end()) return state;
  for (const auto& [key, metas] : topic->second) state[key] = metas_json(metas);
  return state;
}

}  // namespace

void add_join(State& st, const std::shared_ptr<Join>& join) {
  std::lock_guard lock(st.m);
  st.members[join->topic_key()].push_back(join);
  std::map<std::string, std::vector<std::size_t>> tables;
  // Groups binding positions by table, giving one subscription per table. Bindings on public.a,
  // public.b, public.a yield public.a with {0, 2} and public.b with {1}.
  for (std::size_t i = 0; i < join->bindings.size(); ++i) tables[table_key(join->bindings[i])].push_back(i);
  for (auto& [key, positions] : tables) st.by_table[key].push_back({join, std::move(positions)});
}

void remove_join(State& st, const std::shared_ptr<Join>& join) {
  std::lock_guard lock(st.m);
  // Makes a second removal a no-op. set_presence checks the same flag, so a removed join can't add
  // metas that nothing would clean up.
  if (join->gone) return;
  join->gone = true;
  auto key = join->topic_key();
  if (auto it = st.members.find(key); it != st.members.end()) {
    std::erase(it->second, join);
    if (it->second.empty()) st.members.erase(it);
  }
  for (const auto& b : join->bindings) {
    auto it = st.by_table.find(table_key(b));
    // Two bindings on one table visit the same key twice, and the first visit may already have
    // erased it.
    if (it == st.by_table.end()) continue;
    std::erase_if(it->second, [&](const TableSub& s) { return s.join == join; });
    if (it->second.empty()) st.by_table.erase(it);
  }
  Json leaves = drop_metas_locked(st, *join);
  if (!leaves.empty()) send_diff_locked(st, key, Json::object(), leaves, join.get());
}

void send_presence_state(State& st, Join& join) {
  std::lock_guard lock(st.m);
  // Flag and snapshot change under one lock, so a presence change is either in this state or
  // arrives later as a diff, never lost between the two.
  join.presence_state_sent = true;
  join.send({join.join_ref, std::nullopt, join.topic, "presence_state", state_locked(st, join.topic_key())});
}

// Replaces everything the join tracked before; with no payload it only untracks. A replacement
// goes out as one diff holding both the old metas as leaves and the new one as a join.
void set_presence(State& st, const std::shared_ptr<Join>& join, std::optional<Json> payload) {
  std::lock_guard lock(st.m);
  if (join->gone) return;
  auto key = join->topic_key();
  Json leaves = drop_metas_locked(st, *join);
  Json joins = Json::object();
  if (payload) {
    Meta meta{"F" + std::to_string(st.next_phx_ref++), payload->is_object() ? *payload : Json::object(), join.get()};
    std::vector<Meta> one{meta};
    // Must be built before meta is moved into the presence map below.
    joins[join->presence_key] = metas_json(one);
    st.presence[key][join->presence_key].push_back(std::move(meta));
  }
  if (joins.empty() && leaves.empty()) return;
  // A channel that tracks without having asked for presence still needs a state before any diff.
  if (!join->presence_state_sent) {
    join->presence_state_sent = true;
    // The snapshot is taken after the update and already holds the new meta, so this join is
    // skipped in the diff that follows.
    join->send({join->join_ref, std::nullopt, join->topic, "presence_state", state_locked(st, key)});
    send_diff_locked(st, key, joins, leaves, join.get());
  } else {
    send_diff_locked(st, key, joins, leaves, nullptr);
  }
}

std::vector<std::shared_ptr<Join>> topic_members(State& st, const std::string& topic_key, const Join* sender,
                                                 bool include_sender) {
  std::lock_guard lock(st.m);
  // The copied shared pointers keep the joins alive once the lock is released, though one may be
  // removed before the caller uses it.
  std::vector<std::shared_ptr<Join>> out;
  auto it = st.members.find(topic_key);
  if (it == st.members.end()) return out;
  for (const auto& j : it->second)
    if (include_sender || j.get() != sender) out.push_back(j);
  return out;
}

void fan_out_broadcast(State& st, const std::string& topic_key, const Join* sender, bool include_sender,
                       const std::string& event, const Json& json_payload, const std::string* raw_payload,
                       const Json& metadata) {
  auto members = topic_members(st, topic_key, sender, include_sender);
  if (members.empty()) return;
  // Each protocol version is encoded at most once, on first need, and reused. The frame carries
  // the topic of the first member that needed it.
  std::optional<Outgoing> v1, v2;
  std::int64_t now = now_seconds();
  for (const auto& j : members) {
    if (j->expired(now)) continue;
    if (j->vsn == Vsn::v2) {
      if (!v2) {
        if (raw_payload) {
          BinaryBroadcast b{std::nullopt, std::nullopt, j->topic, event, metadata, false, *raw_payload};
          auto frame = encode_binary_broadcast(b);
          // Stopping here costs v1 members nothing, since they are skipped for raw payloads
          // anyway.
          if (!frame) return;
          v2 = Outgoing{true, std::move(*frame)};
        } else {
          v2 = Outgoing{false, encode_text(Vsn::v2, {std::nullopt, std::nullopt, j->topic, "broadcast",
                                                     broadcast_payload(event, json_payload, metadata)})};
        }
      }
      // Passes a copy, because send_raw moves from its argument and the cached frame is needed for
      // later members.
      j->send_raw(*v2);
    } else if (!raw_payload) {  // the object form has no way to carry raw bytes
      if (!v1)
        v1 = Outgoing{false, encode_text(Vsn::v1, {std::nullopt, std::nullopt, j->topic, "broadcast",
                                                   broadcast_payload(event, json_payload, metadata)})};
      j->send_raw(*v1);
    }
  }
}

}  // namespace kavix::backend::realtime
