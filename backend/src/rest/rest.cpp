// The REST service at /rest/v1: tables and views at /<name>, procedures at /rpc/<name>.
// Each request passes the four stages in turn: parsed (query.hpp), planned against the schema
// cache (plan.hpp), written as SQL (sql.hpp) and answered (response.hpp); everything is planned
// before a connection is taken. One request is one transaction under the caller's role, so
// row-level security decides what it sees and changes.
#include "../core/app.hpp"
#include "../core/blocking.hpp"
#include "../core/log.hpp"
#include "../core/pipes.hpp"
#include "../core/request.hpp"
#include "../core/url.hpp"
#include "error.hpp"
#include "plan.hpp"
#include "query.hpp"
#include "response.hpp"
#include "schema.hpp"
#include "sql.hpp"
#include "state.hpp"

#include <chrono>
#include <mutex>
#include <set>

// GCC 12 takes the frames of asio's coroutines, made by aligned_alloc and given back by free, for a
// mismatched new and delete once it inlines one coroutine into another.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavix::backend::rest {

namespace asio = boost::asio;

namespace {

std::shared_ptr<const Schema> current(App& app) {
  std::lock_guard lock(app.rest->m);
  return app.rest->schema;
}

// A name the cache does not know may have been created since it was read: read it again, at most
// once a second. Reading the catalogue waits on a pooled connection, so it runs on the blocking
// threads.
asio::awaitable<std::shared_ptr<const Schema>> refreshed(App& app) {
  {
    std::lock_guard lock(app.rest->m);
    if (std::chrono::steady_clock::now() - app.rest->loaded < std::chrono::seconds(1)) co_return app.rest->schema;
  }
  std::function<std::shared_ptr<const Schema>()> reload = [&app] {
    reload_schema(app);
    return current(app);
  };
  co_return co_await blocking(app, std::move(reload));
}

Response error_response(const ApiError& e, unsigned version) { return json_response(e.status, e.body(), version); }

void check_profile(const Request& req) {
  bool read = req.method() == http::verb::get || req.method() == http::verb::head;
  std::string profile = header(req, read ? "Accept-Profile" : "Content-Profile");
  if (!profile.empty() && profile != "public")
    throw ApiError(Error::schema_not_allowed, "The schema must be one of the following: public");
}

Json parse_body(const Request& req, bool allow_empty) {
  auto body = json_body(req, allow_empty ? std::optional<Json>(Json::object()) : std::nullopt);
  if (!body) throw ApiError(Error::invalid_body, "Empty or invalid json");
  return *body;
}

Outcome run(db::Transaction& tx, const Statement& st) { return read_outcome(tx.run({st}).front()); }

ApiError unsupported_method(const Request& req) {
  return ApiError(Error::unsupported_method, "Unsupported HTTP method: " + std::string(req.method_string()));
}

void commit_or_rollback(db::Transaction& tx, const Preferences& p) {
  if (p.tx_rollback.value_or(false)) return;  // the destructor rolls back
  tx.commit();
}

void check_affected(const Preferences& p, long long affected) {
  if (p.strict && p.max_affected && affected > *p.max_affected)
    throw ApiError(Error::max_affected, "Query result exceeds max-affected preference constraint",
                   "The query affects " + std::to_string(affected) + " rows");
}

Accept accepted(const Request& req) {
  Accept accept = parse_accept(header(req, "Accept"));
  if (accept == Accept::csv)
    throw ApiError(Error::media_type_unavailable, "None of these media types are available: text/csv");
  return accept;
}

// `Range: a-b` narrows the top level's offset and limit.
void apply_range(const Request& req, Query& q) {
  Level& top = q.levels[""];
  if (auto range = parse_range(header(req, "Range"))) {
    top.offset = range->first + top.offset.value_or(0);
    if (range->second) top.limit = top.limit ? std::min(*top.limit, *range->second) : *range->second;
  }
}

asio::awaitable<Response> handle_table(App& app, const Request& req, const Claims& claims, std::string name,
                                       RequestInfo info) {
  auto schema = current(app);
  if (!schema->find_table(name)) schema = co_await refreshed(app);
  const Table& table = schema->table(name);
  Query q = parse_query(query_string(req));
  Preferences prefer = parse_prefer(header(req, "Prefer"));
  Accept accept = accepted(req);
  const auto method = req.method();
  const bool read = method == http::verb::get || method == http::verb::head;
  // Everything is planned before a connection is taken.
  if (read) {
    apply_range(req, q);
    const long long offset = q.levels[""].offset.value_or(0);
    const ReadPlan plan = plan_read(*schema, table, q);
    Statement st = read_statement(plan, prefer.count == Count::exact || prefer.count == Count::estimated);
    std::optional<Statement> count_plan;
    if (prefer.count == Count::planned) count_plan = count_plan_statement(plan);
    // A read changes nothing: one read-only round trip on the event loop, checked after it ends.
    std::vector<Statement> statements{std::move(st)};
    if (count_plan) statements.push_back(std::move(*count_plan));
    auto results = co_await app.pipes->run(claims, &info, std::move(statements));
    Outcome o = read_outcome(results[0]);
    if (count_plan) o.total = planned_rows(results[1]);
    if (accept == Accept::object && o.page != 1) throw not_single(o.page);
    const bool count_asked = prefer.count != Count::none;
    const auto status =
        read_status(offset, o.page, count_asked ? o.total : std::nullopt, prefer.count != Count::planned);
    co_return finish(status, req, o, accept, true, offset, count_asked, prefer);
  }
  Statement st;
  http::status ok_status = http::status::ok;
  const bool representation = prefer.ret == Return::representation;
  if (method == http::verb::post) {
    Json body = parse_body(req, false);
    st = mutate_statement(plan_insert(*schema, table, q, prefer, body, req.body(), representation));
    ok_status = http::status::created;
  } else if (method == http::verb::patch) {
    Json body = parse_body(req, false);
    st = mutate_statement(plan_update(*schema, table, q, body, req.body(), representation));
  } else if (method == http::verb::delete_) {
    st = mutate_statement(plan_delete(*schema, table, q, representation));
  } else {
    throw unsupported_method(req);
  }
  // A write holds its connection until it commits or rolls back: on the blocking threads.
  std::function<Outcome()> write = [&] {
    auto lease = app.pool->lease();
    db::Transaction tx(*lease, claims, false, &info, db::Transaction::deferred);
    Outcome o = run(tx, st);
    check_affected(prefer, o.total.value_or(0));
    if (accept == Accept::object && o.page != 1) throw not_single(o.page);
    commit_or_rollback(tx, prefer);
    return o;
  };
  const Outcome o = co_await blocking(app, std::move(write));
  const long long affected = o.total.value_or(0);
  if (!representation && ok_status != http::status::created) ok_status = http::status::no_content;
  Outcome shown = o;
  if (prefer.count == Count::none)
    shown.total.reset();
  else
    shown.total = affected;
  if (!representation) shown.page = 0;
  co_return finish(ok_status, req, shown, accept, representation, 0, prefer.count != Count::none, prefer);
}

asio::awaitable<Response> handle_rpc(App& app, const Request& req, const Claims& claims, std::string name,
                                     RequestInfo info) {
  auto method = req.method();
  bool read = method == http::verb::get || method == http::verb::head;
  if (!read && method != http::verb::post) throw unsupported_method(req);
  auto schema = current(app);
  if (!schema->functions.count(name)) schema = co_await refreshed(app);
  Query q = parse_query(query_string(req), read);
  Preferences prefer = parse_prefer(header(req, "Prefer"));
  Accept accept = accepted(req);
  std::string args_text;
  std::vector<std::string> arg_names;
  bool whole_body = false;
  if (read) {
    std::set<std::string> known;
    auto [lo, hi] = schema->functions.equal_range(name);
    for (auto it = lo; it != hi; ++it)
      for (const auto& a : it->second.args) known.insert(a.name);
    Json args = Json::object();
    for (const auto& [k, v] : q.plain) {
      if (known.count(k)) {
        args[k] = v;
        arg_names.push_back(k);
      } else {
        add_filter(q, k, v);
      }
    }
    args_text = args.dump();
  } else {
    Json body = parse_body(req, true);
    args_text = blank_body(req) ? "{}" : req.body();
    if (body.is_object())
      for (auto it = body.begin(); it != body.end(); ++it) arg_names.push_back(it.key());
    whole_body = true;
  }
  const Function& f = choose_function(*schema, name, arg_names, whole_body);
  if (!(f.args.size() == 1 && f.args[0].name.empty()) && !Json::parse(args_text).is_object())
    throw ApiError(Error::invalid_body, "Empty or invalid json", "the arguments must be a JSON object");
  apply_range(req, q);
  const long long offset = q.levels[""].offset.value_or(0);
  const bool count_asked = prefer.count != Count::none;
  Statement st = call_statement(plan_call(*schema, f, q, args_text), count_asked);
  bool is_set = f.returns_set;
  // A read that no check of the answer can still refuse is one read-only round trip on the event
  // loop; anything else holds a connection until it commits or rolls back (on the blocking threads).
  const bool check_after = accept == Accept::object && is_set;
  Outcome o;
  if (read && !check_after && !prefer.tx_rollback.value_or(false)) {
    std::vector<Statement> statements;
    statements.push_back(std::move(st));
    auto results = co_await app.pipes->run(claims, &info, std::move(statements));
    o = read_outcome(results.front());
  } else {
    std::function<Outcome()> call = [&] {
      auto lease = app.pool->lease();
      db::Transaction tx(*lease, claims, read, &info, db::Transaction::deferred);
      Outcome done = read_outcome(tx.run({st}).front());
      if (check_after && done.page != 1) throw not_single(done.page);
      commit_or_rollback(tx, prefer);
      return done;
    };
    o = co_await blocking(app, std::move(call));
  }
  if (f.kind == Function::Kind::void_ || prefer.ret == Return::minimal) {
    Response res{http::status::no_content, req.version()};
    if (count_asked) res.set(http::field::content_range, content_range(offset, o.page, o.total));
    res.prepare_payload();
    co_return res;
  }
  if (!is_set) {
    // One value or one composite row: the value itself, never wrapped in an array.
    auto res = finish(http::status::ok, req, o, Accept::object, true, 0, count_asked, prefer);
    res.set(http::field::content_type, "application/json; charset=utf-8");
    co_return res;
  }
  const auto status = read_status(offset, o.page, count_asked ? o.total : std::nullopt);  // counted exactly
  co_return finish(status, req, o, accept, true, offset, count_asked, prefer);
}

}  // namespace

void init(App& app) {
  app.rest = std::make_shared<State>();
  app.rest->schema = std::make_shared<Schema>();
  reload_schema(app);
  if (app.pool) start_listener(app);
}

void stop(App& app) { stop_listener(app); }

void reload_schema(App& app) {
  if (!app.rest) app.rest = std::make_shared<State>();
  if (!app.pool) return;
  auto lease = app.pool->lease();
  auto fresh = std::make_shared<const Schema>(load_schema(*lease));
  // Statements prepared against the old catalogue may have inferred other parameter types.
  app.pool->forget_prepared();
  if (app.pipes) app.pipes->forget_prepared();
  std::lock_guard lock(app.rest->m);
  app.rest->schema = std::move(fresh);
  app.rest->loaded = std::chrono::steady_clock::now();
}

namespace {

// The handler's coroutine, which keeps its own copy of the name and the request's settings.
asio::awaitable<Response> dispatch(App& app, const Request& req, const Claims& claims, const std::string& p) {
  RequestInfo info = request_info(req, p);
  if (p.rfind("/rpc/", 0) == 0) return handle_rpc(app, req, claims, url::decode(p.substr(5), false), std::move(info));
  return handle_table(app, req, claims, url::decode(p.substr(1), false), std::move(info));
}

}  // namespace

asio::awaitable<Response> handle(App& app, const Request& req, const Claims& claims, std::string_view path) {
  const bool anonymous = claims.role == Role::anon;
  try {
    if (!app.rest || !app.rest->schema) init(app);
    check_profile(req);
    std::string p(path);
    if (p.empty() || p == "/") {
      co_return json_response(http::status::ok,
                              {{"swagger", "2.0"}, {"info", {{"title", "KAVIX REST"}}}, {"paths", Json::object()}},
                              req.version());
    }
    std::optional<ApiError> stale;
    try {
      co_return co_await dispatch(app, req, claims, p);
    } catch (const ApiError& e) {
      if (!stale_cache_error(e)) throw;
      stale = e;
    }
    // Planning failed before anything ran: read the catalogue again (at most once a second) and
    // plan once more if it changed.
    auto before = current(app);
    auto after = co_await refreshed(app);
    if (after == before) throw *stale;
    co_return co_await dispatch(app, req, claims, p);
  } catch (const ApiError& e) {
    co_return error_response(e, req.version());
  } catch (const db::Error& e) {
    if (e.sqlstate.rfind("08", 0) == 0) log::line("rest", "database unreachable: " + e.detail);
    co_return error_response(from_db(e, anonymous), req.version());
  } catch (const Json::exception&) {
    co_return error_response(ApiError(Error::invalid_body, "Empty or invalid json"), req.version());
  } catch (const std::exception& e) {
    // A fault of ours: the client gets a JSON error without internals, the log gets the cause.
    log::line("rest", std::string(req.method_string()) + " " + std::string(path) + ": " + e.what());
    co_return error_response(ApiError(Error::internal, "Error interno del servidor"), req.version());
  }
}

}  // namespace kavix::backend::rest
