// The change feed: row triggers write each change to realtime.changes and notify its id at commit;
// this thread listens, reads each change back, matches it against the subscriptions of its table,
// asks the database which subscribers may read the row, and hands the message to their sockets.
#include "state.hpp"

#include "../core/log.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace kavix::backend::realtime {

namespace {

// More lanes than the event loop has threads: with a thousand sockets, sixteen lanes cost the backend
// about twice the CPU per change (most of it waking threads of the loop) and a later last delivery.
constexpr std::size_t kLanes = 64;

constexpr const char* kReadBack = R"SQL(
select c.relid::text, c.schema_name, c.table_name, c.type, c.record::text, c.old_record::text,
       to_char(c.committed_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       (select coalesce(json_agg(json_build_object('name', a.attname, 'type', t.typname) order by a.attnum), '[]')::text
          from pg_attribute a join pg_type t on t.oid = a.atttypid
         where a.attrelid = c.relid and a.attnum > 0 and not a.attisdropped),
       c.id::text
  from realtime.changes c
 where c.id = any($1::bigint[])
 order by c.id)SQL";

// After the feed's connection was lost: every retained change, in the order of its commit where the
// cluster records commit times, else in the order of its id. The caller skips those it delivered.
constexpr const char* kRetained = R"SQL(
select coalesce(array_agg(id order by
         case when current_setting('track_commit_timestamp') = 'on' then pg_xact_commit_timestamp(xmin) end,
         id), '{}')::text
  from realtime.changes)SQL";

// The sweep; it reports what it removed so the record of delivered changes shrinks with the store.
constexpr const char* kSweep = R"SQL(
with gone as (delete from realtime.changes where committed_at < now() - interval '1 minute' returning id)
select coalesce(array_agg(id), '{}')::text from gone)SQL";

// An array literal of ids ("{1,2,3}") as numbers.
std::vector<long long> parse_ids(const std::string& list) {
  std::vector<long long> out;
  if (list.size() < 2) return out;
  for (const auto& v : Json::parse("[" + list.substr(1, list.size() - 2) + "]", nullptr, false))
    if (v.is_number_integer()) out.push_back(v.get<long long>());
  return out;
}

bool event_matches(const std::string& wanted, const std::string& type) { return wanted == "*" || wanted == type; }

// Columns a role may read, per table; grants change rarely, so a few seconds of caching is enough.
// Used by the feed thread only.
const std::vector<std::string>& readable_columns(db::Connection& c, const std::string& relid, Role role) {
  struct Entry {
    std::chrono::steady_clock::time_point at;
    std::vector<std::string> columns;
  };
  static std::unordered_map<std::string, Entry> cache;
  auto key = relid + '/' + std::string(role_name(role));
  auto now = std::chrono::steady_clock::now();
  auto it = cache.find(key);
  if (it != cache.end() && now - it->second.at < std::chrono::seconds(5)) return it->second.columns;
  Entry e{now, {}};
  try {
    auto res = c.exec("select array_to_json(realtime.readable_columns($1::oid::regclass, $2))::text",
                      {relid, std::string(role_name(role))});
    for (const auto& name : Json::parse(res.get(0, 0))) e.columns.push_back(name.get<std::string>());
  } catch (const db::Error& err) {
    log::line("realtime", std::string("could not read column grants: ") + err.message);
  }
  return cache.insert_or_assign(key, std::move(e)).first->second.columns;
}

// The lane of a socket: one of those on the socket's own loop, so that the lane writes its frames
// on the thread that runs it; among them (or among all, for a socket on no loop of the lanes) by its
// address, mixed, since addresses share their low bits.
std::size_t lane_of(const Sink* sink, const State& st) {
  auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sink));
  const auto mixed = static_cast<std::size_t>(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 32);
  const auto& loops = st.lane_loops;
  const auto home = std::find(loops.begin(), loops.end(), sink->home());
  if (home == loops.end()) return mixed % st.lanes.size();
  const std::size_t n = loops.size();
  return static_cast<std::size_t>(home - loops.begin()) + n * (mixed % (st.lanes.size() / n));
}

void deliver(Delivery& d, bool here) {
  Json ids = d.ids;
  std::string payload = R"({"data":)" + *d.data + R"(,"ids":)" + ids.dump() + "}";
  Outgoing frame{false, encode_text(d.join->vsn,
                                    {d.join->join_ref, std::nullopt, d.join->topic, "postgres_changes", {}}, payload)};
  if (here)
    d.sink->deliver(std::move(frame));
  else
    d.sink->send(std::move(frame));
}

constexpr const char* kVisible =
    "select array_to_json(realtime.visible_subscribers($1::oid::regclass, $2::jsonb, $3::jsonb))::text";

// Which subscribers may read a change's row. Many subscribers are judged in slices on several
// connections at once (the feed's own among them), so a change waits for its slowest slice rather
// than for all of them in turn. A slice whose connection fails is judged again on the feed's own.
class Judges {
 public:
  static constexpr std::size_t kSlice = 128;  // at least this many subscribers per slice
  static constexpr std::size_t kHelpers = 3;  // connections beside the feed's own

  explicit Judges(std::string conninfo) : conninfo_(std::move(conninfo)), helpers_(kHelpers) {}

  // The subscribers' answers, by position; throws db::Error when the feed's own connection fails.
  std::vector<bool> visible(db::Connection& c, const std::string& relid, const std::string& image,
                            const Json& subscribers) {
    const std::size_t n = subscribers.size();
    const std::size_t slices = std::clamp<std::size_t>(n / kSlice, 1, kHelpers + 1);
    std::vector<bool> out(n, false);
    std::vector<std::string> lists(slices);
    std::vector<std::size_t> begin(slices + 1, n);
    for (std::size_t i = 0; i < slices; ++i) {
      begin[i] = n * i / slices;
      const std::size_t end = n * (i + 1) / slices;
      lists[i] = Json(std::vector<Json>(subscribers.begin() + static_cast<std::ptrdiff_t>(begin[i]),
                                        subscribers.begin() + static_cast<std::ptrdiff_t>(end)))
                     .dump();
    }
    auto mark = [&](const std::string& answer, std::size_t slice) {
      for (const auto& pos : Json::parse(answer)) {
        const auto p = begin[slice] + pos.get<std::size_t>();
        if (p < begin[slice + 1]) out[p] = true;
      }
    };
    std::vector<db::Connection*> sent(slices, nullptr);
    for (std::size_t i = 1; i < slices; ++i) {
      db::Connection* helper_connection = helper(i - 1);
      if (helper_connection && helper_connection->send(kVisible, {relid, image, lists[i]}))
        sent[i] = helper_connection;
      else if (helper_connection)
        helpers_[i - 1].reset();
    }
    mark(c.exec(kVisible, {relid, image, lists[0]}).get(0, 0), 0);
    for (std::size_t i = 1; i < slices; ++i) {
      std::optional<std::string> answer;
      if (sent[i]) {
        if (const auto r = sent[i]->receive(); r && r->rows() == 1) answer = r->get(0, 0);
        if (!answer) helpers_[i - 1].reset();
      }
      mark(answer ? *answer : c.exec(kVisible, {relid, image, lists[i]}).get(0, 0), i);
    }
    return out;
  }

 private:
  // A helper connection, made when first needed or after it failed; nullptr while it cannot be made.
  db::Connection* helper(std::size_t k) {
    if (helpers_[k] && !helpers_[k]->healthy()) helpers_[k].reset();
    if (!helpers_[k]) {
      try {
        auto made = std::make_unique<db::Connection>(conninfo_);
        made->exec("set application_name = 'kavix-realtime-judge'");
        helpers_[k] = std::move(made);
      } catch (const std::exception& e) {
        log::line("realtime", std::string("no connection to judge on: ") + e.what());
        return nullptr;
      }
    }
    return helpers_[k].get();
  }

  std::string conninfo_;
  std::vector<std::unique_ptr<db::Connection>> helpers_;
};

struct Target {
  std::shared_ptr<Join> join;
  std::vector<long> ids;
  std::size_t subscriber = 0;  // position in the visibility request
  Role role = Role::anon;      // the role the subscriber was judged under
  bool now_matches = false;    // some binding's filter matches the new row (not only the old one)
};

void dispatch(State& st, db::Connection& c, Judges& judges, const db::Result& r, int row) {
  const std::string schema = r.get(row, 1), table = r.get(row, 2), type = r.get(row, 3);
  std::vector<TableSub> subs;
  {
    std::lock_guard lock(st.m);
    for (const auto& key : {schema + "." + table, schema + ".*"}) {
      auto it = st.by_table.find(key);
      if (it != st.by_table.end()) subs.insert(subs.end(), it->second.begin(), it->second.end());
    }
  }
  if (subs.empty()) return;

  Json record = r.is_null(row, 4) ? Json(nullptr) : Json::parse(r.get(row, 4), nullptr, false);
  Json old_record = r.is_null(row, 5) ? Json(nullptr) : Json::parse(r.get(row, 5), nullptr, false);
  const Json& image = type == "DELETE" ? old_record : record;
  if (!image.is_object()) return;

  // An update is also matched and judged on the row as it was: whoever could read it before gets
  // the change even when the new row is hidden from them (trashed, moved away), so that their view
  // can drop it. Each image goes only to whoever may read it; of the other, only the id.
  const bool update = type == "UPDATE" && old_record.is_object();
  std::int64_t now = now_seconds();
  std::unordered_map<const Join*, Target> targets;
  for (const auto& sub : subs) {
    if (sub.join->expired(now)) continue;
    for (std::size_t pos : sub.bindings) {
      const Binding& b = sub.join->bindings[pos];
      if (!event_matches(b.event, type)) continue;
      const bool now_matches = matches(b.filter, image);
      if (!now_matches && !(update && matches(b.filter, old_record))) continue;
      auto& t = targets[sub.join.get()];
      t.join = sub.join;
      t.now_matches = t.now_matches || now_matches;
      t.ids.push_back(b.id);
    }
  }
  if (targets.empty()) return;

  // One visibility check per distinct identity, all in one statement.
  Json subscribers = Json::array();
  std::unordered_map<std::string, std::size_t> seen;
  for (auto& [_, t] : targets) {
    Claims claims = t.join->current_claims();
    t.role = claims.role;
    std::string role(role_name(claims.role));
    std::string raw = claims.raw.dump();
    auto [it, fresh] = seen.try_emplace(role + '\n' + raw, subscribers.size());
    if (fresh) subscribers.push_back({{"role", role}, {"claims", raw}, {"sub", claims.sub.value_or("")}});
    t.subscriber = it->second;
  }
  std::vector<bool> visible;
  // Of an update, those who may read the row as it was (by position, as `visible`).
  std::vector<bool> before(subscribers.size(), false);
  try {
    visible = judges.visible(c, r.get(row, 0), image.dump(), subscribers);
    if (update) before = judges.visible(c, r.get(row, 0), old_record.dump(), subscribers);
  } catch (const db::Error& e) {
    log::line("realtime", std::string("visibility check failed for ") + schema + "." + table + ": " + e.message);
    return;
  }

  Json columns = Json::parse(r.get(row, 7), nullptr, false);
  // The message as each role may see it: without the columns its grants leave out, and with an image
  // the subscriber may not read reduced to its id (`whole_new`, `whole_old`).
  std::map<std::tuple<Role, bool, bool>, std::shared_ptr<const std::string>> cache;
  auto data_for = [&](Role role, bool whole_new, bool whole_old) -> std::shared_ptr<const std::string> {
    auto it = cache.find({role, whole_new, whole_old});
    if (it != cache.end()) return it->second;
    const auto& readable = readable_columns(c, r.get(row, 0), role);
    auto keep = [&](const Json& row_image) {
      if (!row_image.is_object()) return row_image;
      Json out = Json::object();
      for (const auto& name : readable)
        if (auto v = row_image.find(name); v != row_image.end()) out[name] = *v;
      return out;
    };
    Json cols = Json::array();
    for (const auto& col : columns)
      if (std::find(readable.begin(), readable.end(), col.value("name", "")) != readable.end()) cols.push_back(col);
    Json data{{"schema", schema},           {"table", table},   {"commit_timestamp", r.get(row, 6)}, {"type", type},
              {"columns", std::move(cols)}, {"errors", nullptr}};
    auto only_id = [](Json shown) {
      Json id = Json::object();
      if (auto v = shown.find("id"); v != shown.end()) id["id"] = *v;
      return id;
    };
    if (type != "DELETE") data["record"] = whole_new ? keep(record) : only_id(keep(record));
    if (type != "INSERT") data["old_record"] = whole_old ? keep(old_record) : only_id(keep(old_record));
    return cache.emplace(std::tuple{role, whole_new, whole_old}, std::make_shared<const std::string>(data.dump()))
        .first->second;
  };
  std::vector<Delivery> out;
  for (auto& [_, t] : targets) {
    // The new row goes to whoever may read it and whose filter matched it; the change itself also to
    // whoever may read only the row as it was.
    const bool whole_new = t.now_matches && visible[t.subscriber];
    const bool whole_old = update && before[t.subscriber];
    if (!whole_new && !whole_old) continue;
    auto sink = t.join->sink.lock();
    if (!sink) continue;
    out.push_back({std::move(sink), t.join, std::move(t.ids), data_for(t.role, whole_new, !update || whole_old)});
  }
  hand_out(st, std::move(out));
}

// The ids of the retained changes already handed out. Ids come from a sequence taken at insert, so a
// transaction that took a lower id may commit after one with a higher id: catching up by "ids above
// the last one" would lose it. Kept for as long as the change is in the store.
using Delivered = std::unordered_set<long long>;

// Delivers the changes of the given ids not delivered yet, in the order given.
void process_list(State& st, db::Connection& c, Judges& judges, Delivered& delivered,
                  const std::vector<long long>& ids) {
  std::string list = "{";
  for (long long id : ids) {
    if (delivered.count(id)) continue;
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += '}';
  if (list == "{}") return;
  auto r = c.exec(kReadBack, {list});
  // The read-back comes in id order; hand the changes out in the order asked for.
  std::unordered_map<long long, int> row_of;
  for (int i = 0; i < r.rows(); ++i) row_of[std::stoll(r.get(i, 8))] = i;
  for (long long id : ids) {
    auto it = row_of.find(id);
    if (it == row_of.end() || delivered.count(id)) continue;
    dispatch(st, c, judges, r, it->second);
    delivered.insert(id);
  }
}

// Delivers the changes named by notifications.
void process(State& st, db::Connection& c, Judges& judges, Delivered& delivered,
             const std::vector<std::string>& names) {
  std::vector<long long> ids;
  for (const auto& id : names) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) continue;
    ids.push_back(std::stoll(id));
  }
  process_list(st, c, judges, delivered, ids);
}

void run(State& st) {
  using clock = std::chrono::steady_clock;
  Delivered delivered;
  Judges judges(st.app->pool->conninfo());
  bool first = true;  // nothing was missed before the start: what is stored then counts as delivered
  while (!st.stopping) {
    try {
      db::Connection c(st.app->pool->conninfo());
      c.exec("set application_name = 'kavix-realtime-feed'");
      std::vector<long long> retained;
      if (first) {
        // Read before listening, so that what commits from now on is not taken for delivered.
        retained = parse_ids(c.exec(kRetained).get(0, 0));
        delivered.insert(retained.begin(), retained.end());
        c.exec("listen kavix_realtime");
        first = false;
      } else {
        // Listen first: what commits meanwhile comes both ways and goes out once.
        c.exec("listen kavix_realtime");
        retained = parse_ids(c.exec(kRetained).get(0, 0));
        process_list(st, c, judges, delivered, retained);
      }
      // Ids no longer in the store cannot come back.
      Delivered kept;
      for (long long id : retained)
        if (delivered.count(id)) kept.insert(id);
      delivered.swap(kept);
      auto last_sweep = clock::now();
      while (!st.stopping) {
        std::vector<std::string> ids;
        for (auto& n : c.notifications()) ids.push_back(std::move(n.payload));
        if (!ids.empty()) {
          process(st, c, judges, delivered, ids);
          continue;
        }
        if (clock::now() - last_sweep > std::chrono::seconds(30)) {
          for (long long id : parse_ids(c.exec(kSweep).get(0, 0))) delivered.erase(id);
          last_sweep = clock::now();
          continue;
        }
        c.wait_readable(std::chrono::milliseconds(200));
      }
    } catch (const std::exception& e) {
      if (st.stopping) break;
      log::line("realtime", std::string("change feed interrupted: ") + e.what());
      for (int i = 0; i < 10 && !st.stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

// Hands a change's frames to their sockets: one task per lane on the event loop writes the frames of
// its sockets and gives each idle socket its frame on the spot. Waking a thread of the loop for every
// socket cost more than the rest of the delivery.
void hand_out(State& st, std::vector<Delivery> out) {
  if (st.lanes.empty()) {
    for (auto& d : out) deliver(d, false);
    return;
  }
  std::vector<std::vector<Delivery>> by_lane(st.lanes.size());
  for (auto& d : out) by_lane[lane_of(d.sink.get(), st)].push_back(std::move(d));
  for (std::size_t i = 0; i < by_lane.size(); ++i) {
    if (by_lane[i].empty()) continue;
    boost::asio::post(st.lanes[i], [batch = std::move(by_lane[i])]() mutable {
      for (auto& d : batch) deliver(d, true);
    });
  }
}

void make_lanes(State& st, const std::vector<boost::asio::io_context*>& loops) {
  st.lanes.clear();
  st.lane_loops.clear();
  if (loops.empty()) return;
  const std::size_t n = loops.size();
  for (std::size_t i = 0; i < (kLanes + n - 1) / n * n; ++i)
    st.lanes.push_back(boost::asio::make_strand(*loops[i % n]));
  for (auto* loop : loops) st.lane_loops.push_back(loop);
}

void start_feed(State& st) {
  st.stopping = false;
  if (st.app && st.lanes.empty()) make_lanes(st, st.app->loops);
  st.feed = std::thread([&st] { run(st); });
}

void stop_feed(State& st) {
  st.stopping = true;
  if (st.feed.joinable()) st.feed.join();
}

}  // namespace kavix::backend::realtime
