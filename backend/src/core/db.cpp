#include "db.hpp"

#include "test_mode.hpp"

#include <cstdlib>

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

Result check(PGconn* c, PGresult* r) {
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return Result{r};
  if (!r) throw Error("08006", PQerrorMessage(c));
  Error e(field(r, PG_DIAG_SQLSTATE), field(r, PG_DIAG_MESSAGE_PRIMARY), field(r, PG_DIAG_MESSAGE_DETAIL),
          field(r, PG_DIAG_MESSAGE_HINT));
  // libpq gives no SQLSTATE for a connection that broke under the statement.
  if (e.sqlstate.empty()) e.sqlstate = PQstatus(c) == CONNECTION_BAD ? "08006" : "XX000";
  if (e.message.empty()) e.message = PQerrorMessage(c);
  PQclear(r);
  throw e;
}
}  // namespace

Connection::Connection(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    std::string msg = c_ ? PQerrorMessage(c_) : "out of memory";
    if (c_) PQfinish(c_);
    c_ = nullptr;
    throw Error("08001", msg);
  }
  PQsetNoticeProcessor(
      c_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() {
  if (c_) PQfinish(c_);
}

bool Connection::revive() {
  if (!revivable_) return false;
  // Reading what the server sent meanwhile costs no round trip: a closed connection shows here.
  if (PQstatus(c_) == CONNECTION_OK && PQconsumeInput(c_) == 1 && PQstatus(c_) == CONNECTION_OK) return false;
  PQreset(c_);
  if (PQstatus(c_) != CONNECTION_OK) throw Error("08006", "database unreachable", PQerrorMessage(c_));
  PQsetNoticeProcessor(
      c_, [](void*, const char*) {}, nullptr);
  return true;
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
  // Between transactions nothing is lost by connecting again.
  if (revivable_ && PQtransactionStatus(c_) == PQTRANS_IDLE) revive();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r =
      PQexecParams(c_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
  return check(c_, r);
}

void Connection::exec_script(const std::string& sql) {
  PGresult* r = PQexec(c_, sql.c_str());
  check(c_, r);
}

bool Connection::healthy() const { return c_ && PQstatus(c_) == CONNECTION_OK; }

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
      return Lease(this, std::move(c));
    }
    if (made_ < size_) {
      ++made_;
      lock.unlock();
      try {
        auto c = std::make_unique<Connection>(conninfo_);
        c->set_revivable(true);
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

namespace {
// BEGIN changes nothing, so a connection found broken at it is made again and BEGIN runs once more.
void begin(Connection& c, const char* sql) {
  try {
    c.exec(sql);
  } catch (const Error&) {
    if (c.healthy() || !c.revive()) throw;
    c.exec(sql);
  }
}
}  // namespace

Transaction::Transaction(Connection& c) : c_(c) { begin(c_, "begin"); }

Transaction::Transaction(Connection& c, const Claims& claims, bool read_only, const RequestInfo* request) : c_(c) {
  begin(c_, read_only ? "begin read only" : "begin");
  try {
    // The role comes from a fixed set, never from request text.
    c_.exec(std::string("set local role ") + std::string(role_name(claims.role)));
    std::string sql =
        "select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
        "set_config('request.jwt.claim.role', $3, true), set_config('statement_timeout', $4, true)";
    std::vector<Param> params{claims.raw.dump(), claims.sub.value_or(""), std::string(role_name(claims.role)),
                              statement_timeout()};
    if (request) {
      sql +=
          ", set_config('request.method', $5, true), set_config('request.path', $6, true), "
          "set_config('request.headers', $7, true)";
      params.insert(params.end(), {request->method, request->path, request->headers.dump()});
    }
    c_.exec(sql, params);
  } catch (...) {
    c_.exec("rollback");
    throw;
  }
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      c_.exec("rollback");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  c_.exec("commit");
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
