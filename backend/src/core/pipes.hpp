// Read-only transactions of one round trip, sent from the event loop over a few shared connections.
//
// A pooled connection (db.hpp) belongs to one request from begin to commit, and the thread that
// holds it waits for each answer. A transaction that is one round trip and changes nothing (a REST
// read) needs neither: its statements go to one of a few connections kept in pipeline mode,
// followed by a sync. The database runs what lies between two syncs as one transaction (committed
// at the sync, rolled back when a statement fails, settings made local to it gone), so the
// transactions of many requests share a connection one after another, travel to the database in
// one write and come back in one read, and no thread waits for them.
#pragma once

#include "db.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kavix::backend::db {

class Pipes {
 public:
  // One connection to `conninfo` per loop, driven on it, made at its first use and made again
  // after a break. A transaction goes to a connection of the loop its caller runs on (the least
  // busy of them), so that it is sent and answered without waking another thread; a caller on no
  // such loop takes the least busy of all.
  Pipes(const std::vector<boost::asio::io_context*>& loops, const std::string& conninfo);
  ~Pipes();
  Pipes(const Pipes&) = delete;
  Pipes& operator=(const Pipes&) = delete;

  // Runs `statements` as one read-only transaction under the claims' role and settings (those of
  // Transaction, and `request` as there) and answers their results in order. Failures
  // are thrown as Connection::pipeline throws them: the first failed statement's error, once the
  // transaction is over; the statements after it do not run. A connection that breaks before the
  // answer arrives is made again and the transaction sent once more (it changed nothing); a second
  // break, or a database that cannot be reached, is thrown as 08006. Statements are prepared once
  // per connection, like a pooled connection's.
  boost::asio::awaitable<std::vector<Result>> run(const Claims& claims, const RequestInfo* request,
                                                  std::vector<Statement> statements);

  // As Pool::forget_prepared: each connection forgets its prepared statements before it sends again.
  void forget_prepared() { ++epoch_; }

  // Closes the connections. Only once no thread runs the loops (at shutdown).
  void close();

 private:
  struct Pipe;
  std::shared_ptr<Pipe> choose() const;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  std::atomic<unsigned long> epoch_{0};
};

}  // namespace kavix::backend::db
