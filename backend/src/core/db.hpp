// A small libpq layer: connections, a pool, parameterised statements, typed errors and the
// per-request transaction that row-level security decides in.
#pragma once

#include "http.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavix::backend::db {

// A database error with PostgreSQL's own fields, passed to clients unchanged.
struct Error : std::runtime_error {
  std::string sqlstate, message, detail, hint;
  Error(std::string state, std::string msg, std::string det = {}, std::string hnt = {});
};

// One bound parameter: text or SQL NULL. Every value from a request travels this way.
using Param = std::optional<std::string>;

// One statement and its bound values.
struct Statement {
  std::string sql;
  std::vector<Param> params;
};

class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r, &PQclear) {}
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  int cols() const { return r_ ? PQnfields(r_.get()) : 0; }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string get(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
  std::optional<std::string> opt(int row, int col) const {
    if (is_null(row, col)) return std::nullopt;
    return get(row, col);
  }
  std::string name(int col) const { return PQfname(r_.get(), col); }
  Oid type(int col) const { return PQftype(r_.get(), col); }
  // Rows changed by an INSERT, UPDATE or DELETE.
  long affected() const;

 private:
  std::shared_ptr<PGresult> r_;
};

class Connection {
 public:
  explicit Connection(const std::string& conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement with bound text parameters; throws Error on failure.
  Result exec(const std::string& sql, const std::vector<Param>& params = {});
  // Runs statements in one round trip (libpq's pipeline mode) and answers their results in order.
  // The first failure is thrown once all results are read; statements after it in the same
  // pipeline do not run. Each statement is prepared on this connection the first time it is sent
  // and runs prepared after that (up to kPreparedLimit of them; more run unprepared).
  std::vector<Result> pipeline(const std::vector<Statement>& statements);
  // Forgets the statements prepared on this connection (the catalogue they were planned against
  // changed in ways their parameter types may depend on).
  void forget_prepared();
  static constexpr std::size_t kPreparedLimit = 100;
  // Runs a script of several statements without parameters (migrations, fixed SQL only).
  void exec_script(const std::string& sql);
  bool healthy() const;
  PGconn* raw() { return c_; }

  // For a connection that LISTENs: reads what the server sent and answers the notifications
  // received so far, oldest first. Throws std::runtime_error when the connection broke.
  struct Notification {
    std::string channel, payload;
  };
  std::vector<Notification> notifications();
  // Waits until the server sends something (a notification, an answer) or `timeout` passes.
  void wait_readable(std::chrono::milliseconds timeout);

  // One statement sent without waiting for its answer, so that several connections can work at
  // once; false when it could not be sent. receive() waits for its answer: nullopt when it failed.
  bool send(const std::string& sql, const std::vector<Param>& params);
  std::optional<Result> receive();

  // A pooled connection holds no state between transactions, so one the server closed meanwhile
  // (a restart) is made again before the next statement is sent. Connections that LISTEN or hold
  // session settings are not revivable: they must see the break and start over.
  void set_revivable(bool on) { revivable_ = on; }
  // Makes a broken revivable connection again; false when it is not revivable or healthy already.
  // Throws Error (08006, "database unreachable") when the database cannot be reached.
  bool revive();

 private:
  void watch_notices();
  PGconn* c_ = nullptr;
  bool revivable_ = false;
  std::unordered_map<std::string, std::string> prepared_;  // SQL -> statement name
  unsigned long next_name_ = 0;
  bool deallocate_ = false;  // forget_prepared() was asked: DEALLOCATE ALL before the next pipeline
  bool spoiled_ = false;     // a pipeline broke off: the session's state is unknown
  friend class Pool;
  unsigned long epoch_ = 0;  // the pool's prepared-statement epoch this connection is at
};

class Pool;

// A connection borrowed from the pool; returned when destroyed.
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept = default;
  ~Lease();
  Connection& operator*() { return *c_; }
  Connection* operator->() { return c_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> c_;
};

class Pool {
 public:
  Pool(std::string conninfo, std::size_t size);
  Lease lease();  // blocks until a connection is free
  const std::string& conninfo() const { return conninfo_; }
  // Every pooled connection forgets its prepared statements before its next use (after a schema
  // change: the types inferred for their parameters may be out of date).
  void forget_prepared() { ++epoch_; }

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Connection> c);
  std::string conninfo_;
  std::size_t size_, made_ = 0;
  std::atomic<unsigned long> epoch_{0};
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex m_;
  std::condition_variable cv_;
};

// The one transaction guard: BEGIN when made, ROLLBACK when destroyed unless committed. No code
// begins or commits by hand.
//
// Made with claims it is one request's transaction: the role of the claims (local to it), the
// claims in `request.jwt.claims` (and `request.jwt.claim.sub`, `request.jwt.claim.role`), a 15 s
// statement timeout; begin and these settings travel in one round trip. Made without, it runs as
// the connection's own user (the backend's work on its own schemas: accounts, migrations).
//
// Made `deferred`, nothing is sent until the first statement: begin and the settings go in the
// same round trip as it (and `run` can add the commit to that round trip too).
class Transaction {
 public:
  struct Deferred {};
  static constexpr Deferred deferred{};

  explicit Transaction(Connection& c);
  // With `request`, SQL also sees `request.method`, `request.path` and `request.headers`.
  Transaction(Connection& c, const Claims& claims, bool read_only = false, const RequestInfo* request = nullptr);
  Transaction(Connection& c, const Claims& claims, bool read_only, const RequestInfo* request, Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Result exec(const std::string& sql, const std::vector<Param>& params = {});
  // Runs the statements in one round trip (with begin and the settings if none was sent yet) and,
  // with `then_commit`, commits in that round trip too.
  std::vector<Result> run(const std::vector<Statement>& statements, bool then_commit = false);
  void commit();
  Connection& connection() { return c_; }

 private:
  Connection& c_;
  std::vector<Statement> opening_;  // begin and the settings, until sent
  bool read_only_ = false;
  bool done_ = false;
};

// libpq's pieces that the pooled connections and the shared read connections (pipes.hpp) share.
namespace pq {
// Whether a result is a success: a command, rows, or an empty query.
bool succeeded(const PGresult* r);
// The error a failed result stands for (the connection's message when there is no result).
Error error_of(PGconn* c, const PGresult* r);
// Queues `st` on a connection in pipeline mode: with `prepare`, first prepared as `name`; then run
// by `name`, or unprepared when `name` is empty. False when libpq would not take it.
bool queue(PGconn* c, const Statement& st, const std::string& name, bool prepare);
}  // namespace pq

// Whether a notice the server sent is the one that ends the session (severity FATAL or PANIC: a
// shutdown, a restart, a terminated backend). libpq only sees the closed socket at the next read.
bool ends_session(const PGresult* notice);

// The statement that gives a transaction the claims' role and settings (see Transaction); with
// `read_only` it also makes the transaction read-only, for a transaction sent without begin.
Statement settings(const Claims& claims, const RequestInfo* request, bool read_only = false);

// A double-quoted SQL identifier. Use only on names already checked against the catalogue.
std::string quote_ident(std::string_view name);

}  // namespace kavix::backend::db
