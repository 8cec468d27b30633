#include "pipes.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace kavix::backend::db {

namespace asio = boost::asio;

namespace {

// Resumes the request that waits for the answer; called on `executor`, the request's own.
using Handler = std::function<void(std::exception_ptr, std::vector<Result>)>;

// One transaction on its way: what was sent for it, in order, and what has come back.
struct Batch {
  enum Kind { deallocate, prepare, statement };
  struct Sent {
    Kind kind;
    std::size_t index;  // into statements
    std::string name;   // the prepared statement's name, for `prepare`
  };
  std::vector<Statement> statements;
  Handler handler;
  asio::any_io_executor executor;
  int attempts = 0;
  // Filled as it is sent and answered.
  std::vector<Sent> sent;
  std::size_t answered = 0;  // items of `sent` whose result has come
  bool separator = false;    // the null that ends an item's results comes next
  std::vector<Result> results;
  std::optional<Error> failure;

  void reset() {
    sent.clear();
    answered = 0;
    separator = false;
    results.assign(statements.size(), Result{});
    failure.reset();
  }
};

}  // namespace

// One connection and the transactions sent on it, in the order the database answers them. Every
// member is used on the strand only.
struct Pipes::Pipe : std::enable_shared_from_this<Pipe> {
  Pipe(asio::io_context& io, std::string info, const std::atomic<unsigned long>& e)
      : loop(io.get_executor()),
        strand(asio::make_strand(asio::any_io_executor(loop))),
        conninfo(std::move(info)),
        epoch(e) {}
  ~Pipe() { disconnect(); }

  asio::io_context::executor_type loop;  // runs the strand
  asio::strand<asio::any_io_executor> strand;
  std::string conninfo;
  const std::atomic<unsigned long>& epoch;
  unsigned long seen_epoch = 0;
  PGconn* conn = nullptr;
  std::optional<asio::posix::stream_descriptor> socket;   // watches the connection's socket; never closes it
  std::unordered_map<std::string, std::string> prepared;  // SQL -> statement name
  unsigned long next_name = 0;
  std::deque<std::unique_ptr<Batch>> waiting;  // sent, in the order their answers come
  bool reading = false;
  bool writing = false;
  unsigned long session = 0;         // counts connections made: a wait of an earlier one is ignored
  bool ending = false;               // the server said it ends the session
  std::atomic<std::size_t> load{0};  // transactions handed to this pipe and not yet answered

  bool connect() {
    conn = PQconnectdb(conninfo.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0 || PQenterPipelineMode(conn) != 1) {
      last_error = conn ? PQerrorMessage(conn) : "out of memory";
      if (conn) PQfinish(conn);
      conn = nullptr;
      return false;
    }
    // Notices are not shown; the one that says the server ends the session marks it ending.
    ending = false;
    PQsetNoticeReceiver(
        conn, [](void* self, const PGresult* r) { static_cast<Pipe*>(self)->ending |= ends_session(r); }, this);
    socket.emplace(strand, PQsocket(conn));
    ++session;
    reading = writing = false;
    prepared.clear();
    seen_epoch = epoch.load();
    return true;
  }
  std::string last_error;

  void disconnect() {
    if (socket) {
      boost::system::error_code ignore;
      socket->cancel(ignore);
      socket->release();  // the descriptor is libpq's
      socket.reset();
    }
    if (conn) PQfinish(conn);
    conn = nullptr;
  }

  void finish(std::unique_ptr<Batch> b, std::exception_ptr failure) {
    --load;
    std::vector<Result> results = failure ? std::vector<Result>{} : std::move(b->results);
    asio::post(b->executor, [handler = std::move(b->handler), failure, results = std::move(results)]() mutable {
      handler(failure, std::move(results));
    });
  }

  // Queues the batch's statements and its sync; false when the connection would not take them.
  bool queue(Batch& b) {
    b.reset();
    bool ok = true;
    if (seen_epoch != epoch.load()) {
      seen_epoch = epoch.load();
      prepared.clear();
      ok = PQsendQueryParams(conn, "deallocate all", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
      b.sent.push_back({Batch::deallocate, 0, {}});
    }
    for (std::size_t i = 0; ok && i < b.statements.size(); ++i) {
      const auto& st = b.statements[i];
      auto known = prepared.find(st.sql);
      std::string name = known == prepared.end() ? std::string() : known->second;
      const bool prepare = name.empty() && prepared.size() < Connection::kPreparedLimit;
      if (prepare) {
        // Known from now on: the transactions sent after this one use the name too.
        name = "p" + std::to_string(++next_name);
        b.sent.push_back({Batch::prepare, i, name});
        prepared.emplace(st.sql, name);
      }
      ok = pq::queue(conn, st, name, prepare);
      b.sent.push_back({Batch::statement, i, {}});
    }
    return ok && PQpipelineSync(conn) == 1;
  }

  void send(std::unique_ptr<Batch> b) {
    ++b->attempts;
    if (!conn && !connect()) {
      finish(std::move(b), std::make_exception_ptr(Error("08006", "database unreachable", last_error)));
      return;
    }
    if (!queue(*b)) {
      // What went out cannot be told apart from what did not: start over on a new connection.
      waiting.push_back(std::move(b));
      broken();
      return;
    }
    waiting.push_back(std::move(b));
    flush();
    read();
  }

  void flush() {
    if (!conn || writing) return;
    const int left = PQflush(conn);
    if (left < 0) return broken();
    if (left == 0) return;
    writing = true;
    socket->async_wait(asio::posix::stream_descriptor::wait_write,
                       [self = shared_from_this(), session = session](const boost::system::error_code& ec) {
                         if (session != self->session) return;
                         self->writing = false;
                         if (!ec) self->flush();
                       });
  }

  // Keeps one wait for the socket to be readable while connected: answers come in through it, and
  // a connection the server closes is seen at once, not at the next transaction.
  void read() {
    if (!conn || reading) return;
    reading = true;
    socket->async_wait(asio::posix::stream_descriptor::wait_read,
                       [self = shared_from_this(), session = session](const boost::system::error_code& ec) {
                         if (session != self->session) return;
                         self->reading = false;
                         if (ec || !self->conn) return;
                         // PQisBusy reads what came in, the notice of an ending session included.
                         if (PQconsumeInput(self->conn) != 1) return self->broken();
                         if (self->waiting.empty() && (PQisBusy(self->conn), self->ending)) return self->broken();
                         self->take_answers();
                         // libpq may hold output back until the socket is readable.
                         self->flush();
                         self->read();
                       });
  }

  void take_answers() {
    while (conn && !waiting.empty()) {
      if (PQisBusy(conn)) return;
      PGresult* r = PQgetResult(conn);
      Batch& b = *waiting.front();
      if (b.separator) {
        if (r) {
          PQclear(r);  // a statement answers one result; anything more is dropped
          continue;
        }
        b.separator = false;
        ++b.answered;
        continue;
      }
      if (!r) return broken();  // an answer missing from the sequence: the session is not ours to trust
      if (b.answered == b.sent.size()) {
        const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (!synced) return broken();
        answered(std::move(waiting.front()));
        waiting.pop_front();
        continue;
      }
      const auto& item = b.sent[b.answered];
      const bool ok = pq::succeeded(r);
      if (!ok && !b.failure && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) b.failure = pq::error_of(conn, r);
      if (item.kind == Batch::prepare && !ok) {
        // Not prepared after all: the name must not be used again.
        auto known = prepared.find(b.statements[item.index].sql);
        if (known != prepared.end() && known->second == item.name) prepared.erase(known);
      }
      if (item.kind == Batch::statement && ok)
        b.results[item.index] = Result{r};
      else
        PQclear(r);
      b.separator = true;
    }
  }

  void answered(std::unique_ptr<Batch> b) {
    // A statement sent by a name whose preparation failed in a transaction ahead of this one:
    // send it again, now prepared anew.
    if (b->failure && b->failure->sqlstate == "26000" && b->attempts < 2) return send(std::move(b));
    std::exception_ptr failure = b->failure ? std::make_exception_ptr(*b->failure) : nullptr;
    finish(std::move(b), failure);
  }

  // The connection broke: whatever was waiting is sent again once on a new connection (nothing
  // those transactions did was kept), and fails after a second break.
  void broken() {
    std::deque<std::unique_ptr<Batch>> lost = std::move(waiting);
    waiting.clear();
    const std::string why = conn ? PQerrorMessage(conn) : "";
    disconnect();
    for (auto& b : lost) {
      if (b->attempts < 2) {
        send(std::move(b));
      } else {
        finish(std::move(b), std::make_exception_ptr(Error("08006", "database unreachable", why)));
      }
    }
  }
};

Pipes::Pipes(const std::vector<asio::io_context*>& loops, const std::string& conninfo) {
  if (loops.empty()) throw std::invalid_argument("no loop for the shared read connections");
  for (auto* loop : loops) pipes_.push_back(std::make_shared<Pipe>(*loop, conninfo, epoch_));
}

Pipes::~Pipes() = default;

asio::awaitable<std::vector<Result>> Pipes::run(const Claims& claims, const RequestInfo* request,
                                                std::vector<Statement> statements) {
  statements.insert(statements.begin(), settings(claims, request, true));
  std::shared_ptr<Pipe> pipe = choose();
  ++pipe->load;
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::vector<Result>)>(
      [pipe](auto handler, std::vector<Statement> statements) {
        auto b = std::make_unique<Batch>();
        b->statements = std::move(statements);
        b->executor = asio::get_associated_executor(handler);
        // The awaiting handler can only be moved; the queue keeps it behind a shared pointer. The
        // settings' own result is not the caller's.
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        b->handler = [waiting](std::exception_ptr e, std::vector<Result> r) {
          if (!e) r.erase(r.begin());
          (*waiting)(e, std::move(r));
        };
        asio::post(pipe->strand, [pipe, b = std::move(b)]() mutable { pipe->send(std::move(b)); });
      },
      asio::use_awaitable, std::move(statements));
}

std::shared_ptr<Pipes::Pipe> Pipes::choose() const {
  auto less_busy = [](const std::shared_ptr<Pipe>& p, const std::shared_ptr<Pipe>& than) {
    return !than || p->load.load(std::memory_order_relaxed) < than->load.load(std::memory_order_relaxed);
  };
  std::shared_ptr<Pipe> best;
  for (const auto& p : pipes_)
    if (p->loop.running_in_this_thread() && less_busy(p, best)) best = p;
  if (!best)
    for (const auto& p : pipes_)
      if (less_busy(p, best)) best = p;
  return best;
}

void Pipes::close() {
  for (auto& p : pipes_) p->disconnect();
}

}  // namespace kavix::backend::db
