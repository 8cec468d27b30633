// Statements sent in one round trip: results in order, the first failure thrown with its code and
// nothing after it run, statements prepared once per connection and forgotten on request; the
// request's transaction with its role and claims, sent with its first statement; read-only
// transactions of many requests sharing a few connections on an event loop.
#include "core/cluster.hpp"
#include "core/db.hpp"
#include "core/pipes.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace kavix::backend;
namespace fs = std::filesystem;

namespace {

// One throwaway cluster serves a whole suite, since starting a database for each test would be
// slow, and the table t is made anew before each test. The statics are owned here: SetUpTestSuite
// allocates them and TearDownTestSuite frees them. SharedReads derives from this class and, as
// another suite, gets a cluster of its own through the same two pointers; gtest ends one suite
// before it sets up the next, so they never hold two at once.
class Db : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable string, and the
    // path is taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "kavix-db-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = new fs::path(tmpl);
    cluster_ = new Cluster(*dir_ / "data");
    cluster_->start();
    db::Connection c(cluster_->conninfo());
    // PostgreSQL has no "create role if not exists", hence the lookup in pg_roles. Without usage
    // on the schema, the role could not reach t whatever its table grants say.
    c.exec_script(
        "do $$ begin if not exists (select from pg_roles where rolname = 'authenticated') then "
        "create role authenticated nologin; end if; end $$;"
        "grant usage on schema public to authenticated;");
  }
  static void TearDownTestSuite() {
    // The server is stopped before its folder is removed, as it would otherwise still be writing
    // to files that are being deleted.
    cluster_->stop();
    delete cluster_;
    fs::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    db::Connection c(conninfo());
    // Dropping t, not just emptying it, undoes what a test did to its shape or grants: some turn x
    // into text, and one revokes insert. The grants go with the dropped table, so they are given
    // again here.
    c.exec_script("drop table if exists t; create table t (x int); grant select, insert on t to authenticated;");
  }
  static std::string conninfo() { return cluster_->conninfo(); }
  static long prepared(db::Connection& c) {
    // from_sql is false for statements prepared through the protocol and true for those made with
    // an SQL PREPARE. The view shows the current session only, so the count has to be asked on the
    // very connection under test.
    return std::stol(c.exec("select count(*) from pg_prepared_statements where not from_sql").get(0, 0));
  }
  // Counted on a connection of its own, so it sees committed rows only, whatever state the tested
  // connection is in.
  static long rows_in_t() { return std::stol(db::Connection(conninfo()).exec("select count(*) from t").get(0, 0)); }

  // The subject is held twice, in sub and in raw, and a change to one has to be made to the other,
  // as claims_of does. The e-mail is in raw alone, so reading it back in SQL shows that the whole
  // claims object reached the database.
  static Claims user_claims() {
    Claims claims;
    claims.role = Role::authenticated;
    claims.sub = "11111111-1111-1111-1111-111111111111";
    claims.raw = {{"sub", *claims.sub}, {"role", "authenticated"}, {"email", "ana@example.test"}};
    return claims;
  }

  static inline fs::path* dir_ = nullptr;
  static inline Cluster* cluster_ = nullptr;
};

TEST_F(Db, APipelineAnswersInOrderAndPreparesEachStatementOnce) {
  db::Connection c(conninfo());
  // Covers a value, a null and no parameters at all: "41" gives 41 + 1 = 42, and nullopt arrives
  // as SQL null, which coalesce turns into the text null.
  const std::vector<db::Statement> statements{
      {"select $1::int + 1", {"41"}},
      {"select coalesce($1, 'null')", {std::nullopt}},
      {"select 'fixed'", {}},
  };
  for (int round = 0; round < 2; ++round) {
    auto results = c.pipeline(statements);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].get(0, 0), "42");
    EXPECT_EQ(results[1].get(0, 0), "null");
    EXPECT_EQ(results[2].get(0, 0), "fixed");
    EXPECT_EQ(prepared(c), 3) << "round " << round;  // made in the first round, reused in the second
  }
  // libpq refuses its synchronous calls in pipeline mode, so pipeline() has to leave that mode
  // before it returns.
  EXPECT_EQ(PQpipelineStatus(c.raw()), PQ_PIPELINE_OFF);  // plain statements still run
  EXPECT_EQ(c.exec("select 1").get(0, 0), "1");
}

TEST_F(Db, AListeningConnectionWaitsForNotificationsAndAnswersThemInOrder) {
  db::Connection listener(conninfo());
  // PostgreSQL delivers a notification only to sessions already listening when it is sent, so
  // listen comes before the sender's statement.
  listener.exec("listen kavix_test");
  EXPECT_TRUE(listener.notifications().empty());
  db::Connection sender(conninfo());
  // Both are sent in one transaction and arrive when it commits, in the order of the calls. The
  // payloads differ because PostgreSQL may fold identical notifications of one transaction into
  // one.
  sender.exec("select pg_notify('kavix_test', 'one'), pg_notify('kavix_test', 'two')");
  std::vector<db::Connection::Notification> got;
  // One wake-up may bring both notifications, one or none, so they are gathered until two are in.
  // The short waits of 200 ms let the loop look at its 10 second limit again and again; if it runs
  // out, the size check below fails instead of the test hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 2 && std::chrono::steady_clock::now() < until) {
    listener.wait_readable(std::chrono::milliseconds(200));
    for (auto& n : listener.notifications()) got.push_back(std::move(n));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].channel, "kavix_test");
  EXPECT_EQ(got[0].payload, "one");
  EXPECT_EQ(got[1].payload, "two");
}

TEST_F(Db, AStatementSentAheadIsReceivedLaterOrReportedFailed) {
  db::Connection c(conninfo());
  ASSERT_TRUE(c.send("select $1::int + 1", {std::string("41")}));
  const auto answer = c.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get(0, 0), "42");
  // A true from send() says only that the statement went out. The server finds the bad integer
  // afterwards, so the failure shows in receive(), as an empty answer and not as an exception.
  ASSERT_TRUE(c.send("select $1::int", {std::string("not a number")}));
  EXPECT_FALSE(c.receive());
  EXPECT_EQ(c.exec("select 1").get(0, 0), "1") << "the connection is usable after a failed statement";
}

TEST_F(Db, APipelineThrowsTheFirstFailureAndRunsNothingAfterIt) {
  struct Case {
    const char* name;
    std::vector<db::Statement> statements;
    std::string sqlstate;
  };
  // The statement in the middle fails in a different way each time: a division by zero (22012), an
  // unknown column found while preparing (42703), and a text that is no integer (22P02). The
  // insert behind it must not run in any of them.
  const std::vector<Case> cases{
      {"at run time", {{"begin", {}}, {"select 1 / $1::int", {"0"}}, {"insert into t values (1)", {}}}, "22012"},
      {"when prepared", {{"begin", {}}, {"select nope from t", {}}, {"insert into t values (1)", {}}}, "42703"},
      {"a bad value", {{"begin", {}}, {"select $1::int", {"x"}}, {"insert into t values (1)", {}}}, "22P02"},
  };
  for (const auto& k : cases) {
    db::Connection c(conninfo());
    try {
      c.pipeline(k.statements);
      ADD_FAILURE() << k.name << ": no error";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.sqlstate, k.sqlstate) << k.name;
      EXPECT_FALSE(e.message.empty()) << k.name;
    }
    EXPECT_TRUE(c.healthy()) << k.name;
    // The leading begin succeeded, so the failure leaves an open, aborted transaction. pipeline()
    // does not end it: the caller has to roll back before the connection takes other statements,
    // as the next line does.
    EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_INERROR) << k.name;
    c.exec("rollback");
    EXPECT_EQ(rows_in_t(), 0) << k.name;
    // A statement that failed to prepare is not taken for prepared: it fails the same way again.
    EXPECT_THROW(c.pipeline({k.statements[1]}), db::Error) << k.name;
  }
}

TEST_F(Db, ForgottenStatementsArePreparedAgainForTheChangedCatalogue) {
  // With a single connection, each lease gets the one that the lease before it used, along with
  // its prepared statements. The inner scopes hand it back before it is leased again.
  db::Pool pool(conninfo(), 1);
  const db::Statement by_value{"select count(*) from t where x = $1", {"1"}};
  {
    auto lease = pool.lease();
    EXPECT_EQ(lease->pipeline({by_value})[0].get(0, 0), "0");
  }
  // Done on another connection, so the pooled one is not told that the type of x has changed.
  db::Connection(conninfo()).exec_script("alter table t alter column x type text; insert into t values ('1');");
  {
    // Still prepared with an integer parameter, the statement no longer fits the column.
    auto lease = pool.lease();
    try {
      lease->pipeline({by_value});
      ADD_FAILURE() << "the old statement ran";
    } catch (const db::Error& e) {
      // 42883 is "undefined function": the parameter keeps the integer type it was given when x
      // was an integer, and PostgreSQL has no operator for text = integer.
      EXPECT_EQ(e.sqlstate, "42883");
    }
  }
  // Called while the connection lies in the pool. At its next use the statement is prepared
  // afresh, $1 is taken as text, and the row '1' matches, so the count goes from 0 to 1.
  pool.forget_prepared();
  auto lease = pool.lease();
  EXPECT_EQ(lease->pipeline({by_value})[0].get(0, 0), "1");
  EXPECT_EQ(prepared(*lease), 1);  // the old ones were deallocated
}

TEST_F(Db, ADeferredTransactionSendsItsRoleAndClaimsWithItsFirstStatement) {
  db::Connection c(conninfo());
  const RequestInfo info{"GET", "/t", {{"x-kavix-gate", "abrir"}}};
  {
    // The third argument makes the transaction read only, which the query below reads back as
    // "on". With `deferred` the constructor just keeps the role, claims and request details; they
    // travel ahead of the first statement given to run().
    db::Transaction tx(c, user_claims(), true, &info, db::Transaction::deferred);
    EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_IDLE);  // nothing sent yet
    auto r =
        tx.run({{"select current_user, current_setting('request.jwt.claims')::json->>'email', "
                 "current_setting('request.jwt.claim.sub'), current_setting('request.jwt.claim.role'), "
                 "current_setting('request.method'), current_setting('request.path'), "
                 "current_setting('request.headers')::json->>'x-kavix-gate', "
                 "current_setting('transaction_read_only'), current_setting('statement_timeout')",
                 {}}})[0];
    // Element 0 of the results is the caller's first statement: the ones that open the transaction
    // and set role and claims are not among the results.
    EXPECT_EQ(r.get(0, 0), "authenticated");
    EXPECT_EQ(r.get(0, 1), "ana@example.test");
    EXPECT_EQ(r.get(0, 2), "11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(r.get(0, 3), "authenticated");
    EXPECT_EQ(r.get(0, 4), "GET");
    EXPECT_EQ(r.get(0, 5), "/t");
    EXPECT_EQ(r.get(0, 6), "abrir");
    EXPECT_EQ(r.get(0, 7), "on");
    EXPECT_EQ(r.get(0, 8), "15s");
    tx.commit();
  }
  // Everything was local to the transaction.
  auto after = c.exec("select current_user = session_user, coalesce(current_setting('request.jwt.claims', true), '')");
  // The settings' `true` argument asks for null instead of an error when a setting is unknown, and
  // coalesce makes null and an empty value look alike. Anything else here would mean that one
  // request's claims stay on the connection for the next.
  EXPECT_EQ(after.get(0, 0), "t");
  EXPECT_EQ(after.get(0, 1), "");
}

TEST_F(Db, ADeferredTransactionCommitsInItsRoundTripOrRollsBack) {
  struct Case {
    const char* name;
    // commit_in_run is passed to run(), commit_after calls commit() separately, and fails adds a
    // statement that divides by zero. `kept` is the number of rows another connection then finds.
    bool commit_in_run, commit_after, fails;
    long kept;
  };
  const std::vector<Case> cases{
      {"commit in the same round trip", true, false, false, 1},
      {"commit afterwards", false, true, false, 1},
      {"left without commit", false, false, false, 0},
      {"a failing statement before the commit", true, false, true, 0},
  };
  for (const auto& k : cases) {
    // The cases share t, and some leave a row behind, so each starts by emptying it.
    db::Connection(conninfo()).exec("truncate t");
    db::Connection c(conninfo());
    try {
      db::Transaction tx(c, user_claims(), false, nullptr, db::Transaction::deferred);
      std::vector<db::Statement> statements{{"insert into t values ($1)", {"7"}}};
      // Placed after the insert and before the commit: the insert has already run when the failure
      // comes, and a count of 0 shows that the commit did not follow.
      if (k.fails) statements.push_back({"select 1 / 0", {}});
      tx.run(statements, k.commit_in_run);
      // Not reached in the failing case, where run() throws. With the commit sent along, the
      // transaction is already over here; without it, it is still open and waits for commit() or
      // the destructor.
      EXPECT_EQ(PQtransactionStatus(c.raw()), k.commit_in_run ? PQTRANS_IDLE : PQTRANS_INTRANS) << k.name;
      if (k.commit_after) tx.commit();
      EXPECT_FALSE(k.fails) << k.name << ": no error";
    } catch (const db::Error& e) {
      EXPECT_TRUE(k.fails) << k.name << ": " << e.message;
      EXPECT_EQ(e.sqlstate, "22012") << k.name;
    }
    // By now tx has been destroyed, and its destructor has rolled back whatever was not committed.
    // The connection must be idle in all four cases, or its next user would land inside an old
    // transaction.
    EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_IDLE) << k.name;
    EXPECT_EQ(rows_in_t(), k.kept) << k.name;
  }
}

TEST_F(Db, ATransactionUnderTheClaimsRoleIsRefusedWhatTheRoleMayNotDo) {
  db::Connection c(conninfo());
  // Takes back part of what SetUp granted; the next test's SetUp makes the table and its grants
  // again.
  db::Connection(conninfo()).exec("revoke insert on t from authenticated");
  for (const bool deferred : {false, true}) {
    try {
      // The optional lets either constructor fill the same variable. It lives inside the try
      // block, so the transaction is already destroyed, and rolled back, when the handler runs.
      std::optional<db::Transaction> tx;
      if (deferred)
        tx.emplace(c, user_claims(), false, nullptr, db::Transaction::deferred);
      else
        tx.emplace(c, user_claims());
      tx->exec("insert into t values (1)");
      ADD_FAILURE() << "the insert ran, deferred " << deferred;
    } catch (const db::Error& e) {
      // 42501 is "insufficient privilege". The refusal must be the same whether the role was set
      // by the constructor or sent along with the insert.
      EXPECT_EQ(e.sqlstate, "42501") << "deferred " << deferred;
    }
    EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_IDLE);
  }
  EXPECT_EQ(rows_in_t(), 0);
}

}  // namespace

// Read-only transactions from many requests sharing a few connections on an event loop.
class SharedReads : public Db {
 protected:
  struct Answer {
    std::vector<db::Result> results;
    std::string sqlstate;  // empty: it succeeded
  };
  // Runs each list of statements as one transaction through `pipes`, all at once, on two threads.
  static std::vector<Answer> run_all(const std::string& info, std::size_t connections,
                                     const std::vector<std::pair<Claims, std::vector<db::Statement>>>& work) {
    // Pipes opens one connection for each entry of the list, so repeating the same loop gives that
    // loop several.
    boost::asio::io_context io;
    db::Pipes pipes(std::vector<boost::asio::io_context*>(connections, &io), info);
    // Sized in full before any coroutine starts: each writes only to its own element, so two
    // threads can fill the vector without a lock. Growing it meanwhile would move the elements
    // under them.
    std::vector<Answer> answers(work.size());
    std::atomic<std::size_t> left = work.size();
    for (std::size_t i = 0; i < work.size(); ++i) {
      boost::asio::co_spawn(
          io,
          [&, i]() -> boost::asio::awaitable<void> {
            try {
              answers[i].results = co_await pipes.run(work[i].first, nullptr, work[i].second);
            } catch (const db::Error& e) {
              answers[i].sqlstate = e.sqlstate;
            }
            // The decrement is atomic, so exactly one coroutine sees 0, whichever thread it is on.
            if (--left == 0) io.stop();  // the pipes keep waiting for their sockets
          },
          boost::asio::detached);
    }
    // Two threads run the same loop, so transactions really overlap. Both are finished before the
    // pipes are closed and the locals that the coroutines refer to go away.
    std::thread other([&io] { io.run(); });
    io.run();
    other.join();
    pipes.close();
    return answers;
  }
  static Claims claims_of(int i) {
    Claims c = user_claims();
    // Pads the number to the 12 digits that end a UUID: 7 becomes 000000000007 and 42 becomes
    // 000000000042, so each i has a valid subject of its own.
    c.sub = "00000000-0000-0000-0000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i);
    c.raw["sub"] = *c.sub;
    return c;
  }
};

TEST_F(SharedReads, EachTransactionHasItsOwnClaimsAndFailsAlone) {
  // 60 transactions on 2 connections: many share a connection and travel together. Every fifth
  // fails; the others still see their own claims, and nothing of one is left for the next.
  std::vector<std::pair<Claims, std::vector<db::Statement>>> work;
  for (int i = 0; i < 60; ++i) {
    std::vector<db::Statement> statements{
        {"select current_user, current_setting('request.jwt.claim.sub'), current_setting('transaction_read_only'), "
         "current_setting('request.jwt.claims')::json->>'sub', $1::int",
         {std::to_string(i)}}};
    // Fails 0, 5, 10 and so on up to 55, 12 of the 60. The failure sits between two good
    // statements, so these transactions break off halfway while their neighbours on the connection
    // go on.
    if (i % 5 == 0) statements.push_back({"select 1 / 0", {}});
    statements.push_back({"select current_setting('request.jwt.claim.sub')", {}});
    work.emplace_back(claims_of(i), std::move(statements));
  }
  const auto answers = run_all(conninfo(), 2, work);
  for (int i = 0; i < 60; ++i) {
    const auto& a = answers[i];
    if (i % 5 == 0) {
      EXPECT_EQ(a.sqlstate, "22012") << i;
      continue;
    }
    ASSERT_EQ(a.sqlstate, "") << i;
    // Two results for the two statements of a good transaction. The second reads the subject once
    // more, to show that it still holds at the end.
    ASSERT_EQ(a.results.size(), 2u) << i;
    EXPECT_EQ(a.results[0].get(0, 0), "authenticated") << i;
    EXPECT_EQ(a.results[0].get(0, 1), *claims_of(i).sub) << i;
    EXPECT_EQ(a.results[0].get(0, 2), "on") << i;
    EXPECT_EQ(a.results[0].get(0, 3), *claims_of(i).sub) << i;
    EXPECT_EQ(a.results[0].get(0, 4), std::to_string(i)) << i;
    EXPECT_EQ(a.results[1].get(0, 0), *claims_of(i).sub) << i;
  }
}

TEST_F(SharedReads, ATransactionChangesNothingAndIsRefusedWhatTheRoleMayNotRead) {
  // SetUp recreates t only, so this table outlives the test in the suite's cluster; "if not
  // exists" lets the test run again there.
  db::Connection(conninfo())
      .exec_script("create table if not exists hidden (x int); revoke all on hidden from public;");
  struct Case {
    const char* name;
    std::string sql;
    std::string sqlstate;
  };
  // The role does hold insert on t, so the first refusal comes from the transaction being read
  // only (25006) and not from its grants. The second is a missing privilege (42501).
  const std::vector<Case> cases{
      {"an insert the role may make elsewhere", "insert into t values (1)", "25006"},
      {"a table the role may not read", "select * from hidden", "42501"},
  };
  std::vector<std::pair<Claims, std::vector<db::Statement>>> work;
  for (const auto& k : cases) work.push_back({user_claims(), {{k.sql, {}}}});
  // A single connection carries both, so the first failure must not change the answer to the
  // second.
  const auto answers = run_all(conninfo(), 1, work);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i].sqlstate, cases[i].sqlstate) << cases[i].name;
  EXPECT_EQ(rows_in_t(), 0);
}

TEST_F(SharedReads, ATransactionTravelsOnAConnectionOfItsCallersLoop) {
  // Two loops with a connection each, and a caller on a third: those on a loop always use its
  // connection, the other one any of them.
  boost::asio::io_context a, b, elsewhere;
  db::Pipes pipes({&a, &b}, conninfo());
  // All three keys are there before the threads start. The coroutines then only look them up, and
  // each thread inserts into its own set, so the map needs no lock.
  std::map<std::string, std::set<std::string>> pids{{"a", {}}, {"b", {}}, {"elsewhere", {}}};  // by loop
  std::atomic<int> left = 3 * 10;
  const std::vector<db::Statement> pid{{"select pg_backend_pid()", {}}};
  // The name is copied into each coroutine because the loop variable is gone by the time it runs.
  for (auto [name, loop] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"elsewhere", &elsewhere}}) {
    for (int i = 0; i < 10; ++i)
      boost::asio::co_spawn(
          *loop,
          [&, name = std::string(name)]() -> boost::asio::awaitable<void> {
            auto answer = co_await pipes.run(user_claims(), nullptr, pid);
            pids.at(name).insert(answer[0].get(0, 0));  // each loop runs on one thread below
            if (--left == 0)
              for (auto* l : {&a, &b, &elsewhere}) l->stop();
          },
          boost::asio::detached);
  }
  // One thread per loop, with a on the test's own. The last of the 30 transactions stops all three
  // loops, wherever it finishes.
  std::thread tb([&b] { b.run(); });
  std::thread te([&elsewhere] { elsewhere.run(); });
  a.run();
  tb.join();
  te.join();
  pipes.close();
  // The ten transactions of a loop must all have met the same server process, hence a set of one.
  ASSERT_EQ(pids["a"].size(), 1u);
  ASSERT_EQ(pids["b"].size(), 1u);
  EXPECT_NE(*pids["a"].begin(), *pids["b"].begin());
  for (const auto& p : pids["elsewhere"]) EXPECT_TRUE(p == *pids["a"].begin() || p == *pids["b"].begin()) << p;
}

TEST_F(SharedReads, AConnectionTheDatabaseEndsIsMadeAgain) {
  boost::asio::io_context io;
  db::Pipes pipes({&io}, conninfo());
  std::vector<std::string> pids;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        const std::vector<db::Statement> pid{{"select pg_backend_pid()", {}}};
        pids.push_back((co_await pipes.run(user_claims(), nullptr, pid))[0].get(0, 0));
        // This call blocks the loop's only thread, so the pipe cannot react to the end of its
        // connection until the coroutine waits again.
        db::Connection(conninfo()).exec("select pg_terminate_backend($1::int)", {pids[0]});
        // Whether the pipe sees the end before or after it sends, the transaction is answered.
        pids.push_back((co_await pipes.run(user_claims(), nullptr, pid))[0].get(0, 0));
        io.stop();
      },
      boost::asio::detached);
  io.run();
  pipes.close();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_NE(pids[0], pids[1]);
}

TEST_F(SharedReads, ForgottenStatementsArePreparedAgainAndAnUnreachableDatabaseIs08006) {
  const std::vector<db::Statement> by_value{{"select count(*) from t where x = $1", {"1"}}};
  boost::asio::io_context io;
  db::Pipes pipes({&io}, conninfo());
  // A host that starts with a slash names the folder of a Unix socket. This one does not exist, so
  // connecting fails at once and without a network.
  db::Pipes nowhere({&io}, "host=/nonexistent-kavix-dir user=postgres dbname=postgres");
  std::vector<std::string> seen;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // Records either the value or the error code, so a single list tells the whole course of
        // the test in order.
        auto attempt = [&](db::Pipes& p) -> boost::asio::awaitable<void> {
          try {
            seen.push_back((co_await p.run(user_claims(), nullptr, by_value))[0].get(0, 0));
          } catch (const db::Error& e) {
            seen.push_back(e.sqlstate);
          }
        };
        co_await attempt(pipes);
        db::Connection(conninfo()).exec_script("alter table t alter column x type text; insert into t values ('1');");
        co_await attempt(pipes);  // still prepared with an integer parameter
        pipes.forget_prepared();
        co_await attempt(pipes);
        co_await attempt(nowhere);
        io.stop();
      },
      boost::asio::detached);
  io.run();
  pipes.close();
  // In order: an empty table, the stale integer parameter against a text column, the match once
  // the statement is prepared anew, and the connection failure of the unreachable database.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "42883", "1", "08006"}));
}

TEST_F(Db, APooledConnectionTheServerEndedIsMadeAgainBeforeItsNextStatement) {
  db::Pool pool(conninfo(), 1);
  std::string pid;
  {
    auto lease = pool.lease();
    pid = lease->exec("select pg_backend_pid()").get(0, 0);
  }
  // The second argument makes PostgreSQL wait up to 5000 ms for the process to end, so the pooled
  // connection is already dead when it is leased again.
  db::Connection(conninfo()).exec("select pg_terminate_backend($1::int, 5000)", {pid});
  auto lease = pool.lease();
  EXPECT_NE(lease->exec("select pg_backend_pid()").get(0, 0), pid);
}
