#include "db.hpp"

#include "test_mode.hpp"

#include <poll.h>

#include <cstdlib>
#include <string_view>

namespace kavix::backend::db {

Error::Error(std::string state, std::string msg, std::string det, std::string hnt)
    : std::runtime_error(msg),
      sqlstate(std::move(state)),
      message(std::move(msg)),
      detail(std::move(det)),
      hint(std::move(hnt)) {}

long Result::affected() const {
  if (!r_) return 0;
  const char* n = PQcmdTuples(r_.get());
  return (n && *n) ? std::strtol(n, nullptr, 10) : 0;
}

namespace {
std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? v : "";
}

std::vector<const char*> values_of(const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}
}  // namespace

namespace pq {
bool succeeded(const PGresult* r) {
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
}

Error error_of(PGconn* c, const PGresult* r) {
  if (!r) return Error("08006", PQerrorMessage(c));
  Error e(field(r, PG_DIAG_SQLSTATE), field(r, PG_DIAG_MESSAGE_PRIMARY), field(r, PG_DIAG_MESSAGE_DETAIL),
          field(r, PG_DIAG_MESSAGE_HINT));
  // libpq gives no SQLSTATE for a connection that broke under the statement.
  if (e.sqlstate.empty()) e.sqlstate = PQstatus(c) == CONNECTION_BAD ? "08006" : "XX000";
  if (e.message.empty()) e.message = PQerrorMessage(c);
  return e;
}

bool queue(PGconn* c, const Statement& st, const std::string& name, bool prepare) {
  const auto values = values_of(st.params);
  const int n = static_cast<int>(st.params.size());
  if (prepare && PQsendPrepare(c, name.c_str(), st.sql.c_str(), n, nullptr) != 1) return false;
  return name.empty() ? PQsendQueryParams(c, st.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0) == 1
                      : PQsendQueryPrepared(c, name.c_str(), n, values.data(), nullptr, nullptr, 0) == 1;
}
}  // namespace pq

namespace {
using pq::error_of;
using pq::succeeded;

Result check(PGconn* c, PGresult* r) {
  if (succeeded(r)) return Result{r};
  Error e = error_of(c, r);
  if (r) PQclear(r);
  throw e;
}
}  // namespace

bool ends_session(const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  return severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC");
}

// Notices are not shown, but the one that ends the session marks the connection broken at once,
// before the next statement is sent on it.
void Connection::watch_notices() {
  PQsetNoticeReceiver(
      c_, [](void* self, const PGresult* r) { static_cast<Connection*>(self)->spoiled_ |= ends_session(r); }, this);
}

Connection::Connection(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    std::string msg = c_ ? PQerrorMessage(c_) : "out of memory";
    if (c_) PQfinish(c_);
    c_ = nullptr;
    throw Error("08001", msg);
  }
  watch_notices();
}

Connection::~Connection() {
  if (c_) PQfinish(c_);
}

bool Connection::revive() {
  if (!revivable_) return false;
  // Reading what the server sent meanwhile costs no round trip: a closed connection, or the notice
  // that the server ends it (read by PQisBusy), shows here.
  if (!spoiled_ && PQstatus(c_) == CONNECTION_OK && PQconsumeInput(c_) == 1 && PQisBusy(c_) == 0 &&
      PQstatus(c_) == CONNECTION_OK && !spoiled_)
    return false;
  PQreset(c_);
  prepared_.clear();  // a new session has none
  deallocate_ = false;
  spoiled_ = false;
  if (PQpipelineStatus(c_) != PQ_PIPELINE_OFF) PQexitPipelineMode(c_);
  if (PQstatus(c_) != CONNECTION_OK) throw Error("08006", "database unreachable", PQerrorMessage(c_));
  watch_notices();
  return true;
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
  // Between transactions nothing is lost by connecting again.
  if (revivable_ && PQtransactionStatus(c_) == PQTRANS_IDLE) revive();
  const auto values = values_of(params);
  PGresult* r =
      PQexecParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
  return check(c_, r);
}

void Connection::forget_prepared() {
  if (!prepared_.empty()) deallocate_ = true;
  prepared_.clear();
}

std::vector<Result> Connection::pipeline(const std::vector<Statement>& statements) {
  if (revivable_ && PQtransactionStatus(c_) == PQTRANS_IDLE) revive();
  // What was sent, in order: each is answered by one result (then a null) before the sync.
  struct Sent {
    enum Kind { deallocate, prepare, statement } kind;
    std::size_t index;  // into statements
  };
  std::vector<Sent> sent;
  sent.reserve(statements.size() * 2 + 1);
  std::vector<std::string> preparing;  // names given to statements prepared in this pipeline
  if (PQenterPipelineMode(c_) != 1) throw error_of(c_, nullptr);
  bool queued = true;
  if (deallocate_) {
    queued = PQsendQueryParams(c_, "deallocate all", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent.push_back({Sent::deallocate, 0});
  }
  for (std::size_t i = 0; queued && i < statements.size(); ++i) {
    const auto& st = statements[i];
    auto known = prepared_.find(st.sql);
    std::string name = known == prepared_.end() ? std::string() : known->second;
    const bool prepare = name.empty() && prepared_.size() + preparing.size() < kPreparedLimit;
    if (prepare) {
      name = "k" + std::to_string(++next_name_);
      sent.push_back({Sent::prepare, i});
      preparing.push_back(name);
    }
    queued = pq::queue(c_, st, name, prepare);
    sent.push_back({Sent::statement, i});
  }
  if (!queued || PQpipelineSync(c_) != 1) {
    // What was queued cannot be told apart from what the server ran: this session is done.
    spoiled_ = true;
    throw error_of(c_, nullptr);
  }
  std::vector<Result> results(statements.size());
  std::optional<Error> failure;
  std::size_t named = 0;
  bool broken = false;
  for (const auto& s : sent) {
    PGresult* r = PQgetResult(c_);
    if (!r) {
      broken = true;
      break;
    }
    const bool ok = succeeded(r);
    if (!ok && !failure && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) failure = error_of(c_, r);
    if (s.kind == Sent::deallocate && ok) deallocate_ = false;
    if (s.kind == Sent::prepare) {
      if (ok) prepared_.emplace(statements[s.index].sql, preparing[named]);
      ++named;
    }
    if (s.kind == Sent::statement && ok) {
      results[s.index] = Result{r};
    } else {
      PQclear(r);
    }
    while (PGresult* extra = PQgetResult(c_)) PQclear(extra);  // the null that ends this one's results
  }
  if (!broken) {
    PGresult* sync = PQgetResult(c_);
    broken = !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
  }
  if (broken || PQexitPipelineMode(c_) != 1) {
    spoiled_ = true;
    if (!failure) failure = error_of(c_, nullptr);
    failure->sqlstate = "08006";
  }
  if (failure) throw *failure;
  return results;
}

void Connection::exec_script(const std::string& sql) {
  PGresult* r = PQexec(c_, sql.c_str());
  check(c_, r);
}

bool Connection::healthy() const { return c_ && !spoiled_ && PQstatus(c_) == CONNECTION_OK; }

std::vector<Connection::Notification> Connection::notifications() {
  if (!PQconsumeInput(c_)) throw std::runtime_error(PQerrorMessage(c_));
  std::vector<Notification> out;
  while (PGnotify* n = PQnotifies(c_)) {
    out.push_back({n->relname, n->extra});
    PQfreemem(n);
  }
  return out;
}

void Connection::wait_readable(std::chrono::milliseconds timeout) {
  pollfd pfd{PQsocket(c_), POLLIN, 0};
  ::poll(&pfd, 1, static_cast<int>(timeout.count()));
}

bool Connection::send(const std::string& sql, const std::vector<Param>& params) {
  const auto values = values_of(params);
  return PQsendQueryParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr,
                           0) == 1;
}

std::optional<Result> Connection::receive() {
  std::optional<Result> answer;
  bool failed = false;
  while (PGresult* r = PQgetResult(c_)) {
    const auto status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
      answer = Result(r);
    else {
      failed = true;
      PQclear(r);
    }
  }
  if (failed) return std::nullopt;
  return answer;
}

Lease::~Lease() {
  if (pool_ && c_) pool_->give_back(std::move(c_));
}

Pool::Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size) {}

Lease Pool::lease() {
  std::unique_lock lock(m_);
  for (;;) {
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (c->epoch_ != epoch_) {
        c->forget_prepared();
        c->epoch_ = epoch_;
      }
      return Lease(this, std::move(c));
    }
    if (made_ < size_) {
      ++made_;
      lock.unlock();
      try {
        auto c = std::make_unique<Connection>(conninfo_);
        c->set_revivable(true);
        c->epoch_ = epoch_;
        return Lease(this, std::move(c));
      } catch (const Error& e) {
        std::lock_guard again(m_);
        --made_;
        cv_.notify_one();
        throw Error(e.sqlstate, "database unreachable", e.message);
      } catch (...) {
        std::lock_guard again(m_);
        --made_;
        cv_.notify_one();
        throw;
      }
    }
    cv_.wait(lock);
  }
}

void Pool::give_back(std::unique_ptr<Connection> c) {
  std::lock_guard lock(m_);
  // A connection left inside a transaction or broken is not reused.
  if (c->healthy() && PQtransactionStatus(c->raw()) == PQTRANS_IDLE) {
    idle_.push_back(std::move(c));
  } else {
    --made_;
  }
  cv_.notify_one();
}

// One slow statement must not hold a pooled connection for good (the tests may shorten the limit).
static const std::string& statement_timeout() {
  static const std::string t =
      std::to_string(test_mode::seconds("KAVIX_TEST_STATEMENT_TIMEOUT_SECONDS", 15, 1, 15)) + "s";
  return t;
}

Statement settings(const Claims& claims, const RequestInfo* request, bool read_only) {
  // The role comes from a fixed set, never from request text, and like every other setting travels
  // as a bound value (`role` local to the transaction is what SET LOCAL ROLE sets).
  static const std::string base =
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true), "
      "set_config('statement_timeout', $4, true)";
  static const std::string with_request = base +
                                          ", set_config('request.method', $5, true), set_config('request.path', $6, "
                                          "true), set_config('request.headers', $7, true)";
  static const std::string read_only_tail = ", set_config('transaction_read_only', 'on', true)";
  static const std::string texts[2][2] = {{base, base + read_only_tail}, {with_request, with_request + read_only_tail}};
  Statement st{texts[request ? 1 : 0][read_only ? 1 : 0],
               {std::string(role_name(claims.role)), claims.raw.dump(), claims.sub.value_or(""), statement_timeout()}};
  if (request) st.params.insert(st.params.end(), {request->method, request->path, request->headers.dump()});
  return st;
}

namespace {
// Begin and the request's settings.
std::vector<Statement> opening(const Claims& claims, bool read_only, const RequestInfo* request) {
  return {{read_only ? "begin read only" : "begin", {}}, settings(claims, request)};
}

// BEGIN changes nothing, so a connection found broken at it is made again and the round trip that
// begins the transaction runs once more: a transaction that broke off was rolled back, so nothing
// of it is kept. Not when that round trip also commits writes (they may have been kept).
std::vector<Result> beginning(Connection& c, const std::vector<Statement>& statements, bool may_retry = true) {
  try {
    return c.pipeline(statements);
  } catch (const Error&) {
    if (!may_retry || c.healthy() || !c.revive()) throw;
    return c.pipeline(statements);
  }
}
}  // namespace

Transaction::Transaction(Connection& c) : c_(c) { beginning(c_, {{"begin", {}}}); }

Transaction::Transaction(Connection& c, const Claims& claims, bool read_only, const RequestInfo* request)
    : c_(c), read_only_(read_only) {
  try {
    beginning(c_, opening(claims, read_only, request));
  } catch (...) {
    try {
      c_.exec("rollback");
    } catch (...) {
    }
    throw;
  }
}

Transaction::Transaction(Connection& c, const Claims& claims, bool read_only, const RequestInfo* request, Deferred)
    : c_(c), opening_(opening(claims, read_only, request)), read_only_(read_only) {}

Result Transaction::exec(const std::string& sql, const std::vector<Param>& params) {
  if (opening_.empty()) return c_.exec(sql, params);
  return run({{sql, params}}).front();
}

std::vector<Result> Transaction::run(const std::vector<Statement>& statements, bool then_commit) {
  if (done_) throw Error("25000", "the transaction has ended");
  std::vector<Statement> all = std::move(opening_);
  opening_.clear();
  const std::size_t skip = all.size();
  all.insert(all.end(), statements.begin(), statements.end());
  if (then_commit) all.push_back({"commit", {}});
  auto results = skip ? beginning(c_, all, read_only_ || !then_commit) : c_.pipeline(all);
  if (then_commit) {
    done_ = true;
    results.pop_back();
  }
  results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(skip));
  return results;
}

Transaction::~Transaction() {
  if (!done_ && opening_.empty()) {
    try {
      c_.exec("rollback");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  if (opening_.empty()) c_.exec("commit");  // a deferred transaction that ran nothing has nothing to end
  done_ = true;
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

}  // namespace kavix::backend::db
