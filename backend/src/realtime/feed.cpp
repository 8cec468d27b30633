// The change feed: row triggers write each change to realtime.changes and notify its id at commit;
// this thread listens, reads each change back, matches it against the subscriptions of its table,
// asks the database which subscribers may read the row, and hands the message to their sockets.
#include "state.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <unordered_map>

namespace kavix::backend::realtime {

namespace {

constexpr const char* kReadBack = R"SQL(
select c.relid::text, c.schema_name, c.table_name, c.type, c.record::text, c.old_record::text,
       to_char(c.committed_at at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
       (select coalesce(json_agg(json_build_object('name', a.attname, 'type', t.typname) order by a.attnum), '[]')::text
          from pg_attribute a join pg_type t on t.oid = a.atttypid
         where a.attrelid = c.relid and a.attnum > 0 and not a.attisdropped)
  from realtime.changes c
 where c.id = any($1::bigint[])
 order by c.id)SQL";

// After the feed's connection was lost: the changes written since the last one it delivered.
constexpr const char* kMissed = R"SQL(
select coalesce(array_agg(id order by id), '{}')::text from realtime.changes where id > $1::bigint)SQL";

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
    std::cerr << "realtime: could not read column grants: " << err.message << "\n";
  }
  return cache.insert_or_assign(key, std::move(e)).first->second.columns;
}

struct Target {
  std::shared_ptr<Join> join;
  std::vector<long> ids;
  std::size_t subscriber = 0;  // position in the visibility request
};

void dispatch(State& st, db::Connection& c, const db::Result& r, int row) {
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

  std::int64_t now = now_seconds();
  std::unordered_map<const Join*, Target> targets;
  for (const auto& sub : subs) {
    if (sub.join->expired(now)) continue;
    for (std::size_t pos : sub.bindings) {
      const Binding& b = sub.join->bindings[pos];
      if (!event_matches(b.event, type) || !matches(b.filter, image)) continue;
      auto& t = targets[sub.join.get()];
      t.join = sub.join;
      t.ids.push_back(b.id);
    }
  }
  if (targets.empty()) return;

  // One visibility check per distinct identity, all in one statement.
  Json subscribers = Json::array();
  std::unordered_map<std::string, std::size_t> seen;
  for (auto& [_, t] : targets) {
    Claims claims = t.join->current_claims();
    std::string role(role_name(claims.role));
    std::string raw = claims.raw.dump();
    auto [it, fresh] = seen.try_emplace(role + '\n' + raw, subscribers.size());
    if (fresh) subscribers.push_back({{"role", role}, {"claims", raw}, {"sub", claims.sub.value_or("")}});
    t.subscriber = it->second;
  }
  std::vector<bool> visible(subscribers.size(), false);
  try {
    auto v = c.exec("select array_to_json(realtime.visible_to($1::oid::regclass, $2::jsonb, $3::jsonb))::text",
                    {r.get(row, 0), image.dump(), subscribers.dump()});
    for (const auto& pos : Json::parse(v.get(0, 0))) {
      auto p = pos.get<std::size_t>();
      if (p < visible.size()) visible[p] = true;
    }
  } catch (const db::Error& e) {
    std::cerr << "realtime: visibility check failed for " << schema << "." << table << ": " << e.message << "\n";
    return;
  }

  Json columns = Json::parse(r.get(row, 7), nullptr, false);
  // The message as each role may see it: without the columns its grants leave out.
  std::unordered_map<Role, Json> by_role;
  auto data_for = [&](Role role) -> const Json& {
    auto it = by_role.find(role);
    if (it != by_role.end()) return it->second;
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
    Json data{{"schema", schema},
              {"table", table},
              {"commit_timestamp", r.get(row, 6)},
              {"type", type},
              {"columns", std::move(cols)},
              {"errors", nullptr}};
    if (type != "DELETE") data["record"] = keep(record);
    if (type != "INSERT") data["old_record"] = keep(old_record);
    return by_role.emplace(role, std::move(data)).first->second;
  };
  for (auto& [_, t] : targets) {
    if (!visible[t.subscriber]) continue;
    t.join->send({t.join->join_ref, std::nullopt, t.join->topic, "postgres_changes",
                  Json{{"ids", t.ids}, {"data", data_for(t.join->current_claims().role)}}});
  }
}

// Delivers the changes of the given ids (an array literal of digits only).
void process_list(State& st, db::Connection& c, const std::string& list) {
  auto r = c.exec(kReadBack, {list});
  for (int i = 0; i < r.rows(); ++i) dispatch(st, c, r, i);
}

// Delivers the changes named by notifications; returns the highest id among them.
long long process(State& st, db::Connection& c, const std::vector<std::string>& ids) {
  std::string list = "{";
  long long highest = 0;
  for (const auto& id : ids) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) continue;
    if (list.size() > 1) list += ',';
    list += id;
    highest = std::max(highest, std::stoll(id));
  }
  list += '}';
  process_list(st, c, list);
  return highest;
}

void run(State& st) {
  using clock = std::chrono::steady_clock;
  long long last_id = -1;  // -1 until the first connection: nothing was missed before the start
  while (!st.stopping) {
    try {
      db::Connection c(st.app->pool->conninfo());
      c.exec("set application_name = 'kavix-realtime-feed'");
      c.exec("listen kavix_realtime");
      if (last_id >= 0) {
        auto missed = c.exec(kMissed, {std::to_string(last_id)}).get(0, 0);
        if (missed != "{}") {
          auto ids = Json::parse("[" + missed.substr(1, missed.size() - 2) + "]");
          if (!ids.empty()) last_id = std::max(last_id, ids.back().get<long long>());
          process_list(st, c, missed);
        }
      } else {
        last_id = std::stoll(c.exec("select coalesce(max(id), 0)::text from realtime.changes").get(0, 0));
      }
      auto last_sweep = clock::now();
      while (!st.stopping) {
        if (!PQconsumeInput(c.raw())) throw std::runtime_error(PQerrorMessage(c.raw()));
        std::vector<std::string> ids;
        while (PGnotify* n = PQnotifies(c.raw())) {
          ids.emplace_back(n->extra);
          PQfreemem(n);
        }
        if (!ids.empty()) {
          last_id = std::max(last_id, process(st, c, ids));
          continue;
        }
        if (clock::now() - last_sweep > std::chrono::seconds(30)) {
          c.exec("delete from realtime.changes where committed_at < now() - interval '1 minute'");
          last_sweep = clock::now();
          continue;
        }
        pollfd pfd{PQsocket(c.raw()), POLLIN, 0};
        ::poll(&pfd, 1, 200);
      }
    } catch (const std::exception& e) {
      if (st.stopping) break;
      std::cerr << "realtime: change feed interrupted: " << e.what() << "\n";
      for (int i = 0; i < 10 && !st.stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

void start_feed(State& st) {
  st.stopping = false;
  st.feed = std::thread([&st] { run(st); });
}

void stop_feed(State& st) {
  st.stopping = true;
  if (st.feed.joinable()) st.feed.join();
}

}  // namespace kavix::backend::realtime
