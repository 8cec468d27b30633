// The process: the command line, then start-up in order (keys, the database cluster, migrations,
// the pool, each service's state, demo data on a fresh database), then the front door on the
// loopback port until SIGINT or SIGTERM.
#include "process.hpp"

#include "../core/cluster.hpp"
#include "../core/keys.hpp"
#include "../core/log.hpp"
#include "../core/migrate.hpp"
#include "../core/server.hpp"
#include "../core/sessions.hpp"
#include "seed.hpp"

#include "native/command_line.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace kavix::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {
// How long a stop waits for the requests in flight to be answered.
constexpr auto kStopBound = std::chrono::seconds(10);
}  // namespace

Options parse_args(const std::vector<std::string>& args) {
  Options o;
  bool keys_given = false;
  auto& c = o.config;
  const auto host = [&](const std::string& v) {
    if (v != "127.0.0.1" && v != "::1" && v != "localhost") {
      throw std::invalid_argument("--host solo admite direcciones locales (127.0.0.1, ::1)");
    }
    c.host = v == "localhost" ? "127.0.0.1" : v;
  };
  native::parse_options(
      args, {
                {"--data-dir", {true, [&](const std::string& v) { c.data_dir = v; }}},
                {"--keys-file", {true, [&](const std::string& v) { c.keys_file = v, keys_given = true; }}},
                {"--media-keys-file", {true, [&](const std::string& v) { c.media_keys = v; }}},
                {"--host", {true, host}},
                {"--port", {true, [&](const std::string& v) { c.port = native::port_number("--port", v); }}},
                {"--database-url", {true, [&](const std::string& v) { c.database_url = v; }}},
                {"--init-keys", {false, [&](const std::string&) { o.init_keys = true; }}},
            });
  if (c.data_dir.empty()) throw std::invalid_argument("--data-dir no puede estar vacío");
  if (!keys_given) c.keys_file = c.data_dir / "keys.json";
  return o;
}

int run(int argc, char** argv) {
  Options opts;
  try {
    opts = parse_args(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr
        << "kavix-backend: " << e.what() << "\n"
        << "uso: kavix-backend [--data-dir DIR] [--keys-file FILE] [--media-keys-file FILE] [--host 127.0.0.1] [--port 54321] "
           "[--database-url URL] [--init-keys]\n";
    return 2;
  }
  std::unique_ptr<Cluster> cluster;  // outlives the app, whose threads use the database until they stop
  auto app = std::make_unique<App>();
  app->config = opts.config;
  try {
    std::filesystem::create_directories(app->config.data_dir);
    app->keys = load_or_create_keys(app->config.keys_file, app->config.public_url());
    if (opts.init_keys) return 0;
    std::filesystem::create_directories(app->config.storage_dir());
    std::filesystem::create_directories(app->config.outbox_dir());

    std::string conninfo = app->config.database_url;
    bool fresh = false;
    if (conninfo.empty()) {
      cluster = std::make_unique<Cluster>(app->config.data_dir);
      fresh = cluster->start();
      conninfo = cluster->conninfo();
    }
    {
      db::Connection c(conninfo);
      const bool empty = c.exec("select to_regclass('kavix_meta.migrations') is null").get(0, 0) == "t";
      const int ran = migrate(c, KAVIX_MIGRATIONS_DIR);
      log::line("", std::to_string(ran) + " migrations applied");
      fresh = fresh || empty;
    }
    // Work that waits for a pooled connection runs on the blocking threads, each of which may hold
    // one at once. The event loop waits for sockets only, so a few threads keep it going (half the
    // cores measured best). Each thread runs a loop of its own with the connections accepted onto
    // it and one shared read connection: a REST read is answered on the thread that read the
    // request, where one loop shared by all threads handed its steps from thread to thread.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned blocking_threads = std::clamp(cores * 2, 8u, 32u);
    const unsigned loop_threads = std::clamp(cores / 2, 2u, 8u);
    app->pool = std::make_unique<db::Pool>(conninfo, blocking_threads + 8);
    asio::thread_pool blocking(blocking_threads);
    app->blocking = &blocking;
    app->ended_sessions = std::make_shared<EndedSessions>();
    app->ended_sessions->start(conninfo);

    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (unsigned i = 0; i < loop_threads; ++i) {
      loops.push_back(std::make_unique<asio::io_context>(1));
      app->loops.push_back(loops.back().get());
    }
    asio::io_context& io = *loops.front();
    app->io = &io;
    app->pipes = std::make_unique<db::Pipes>(app->loops, conninfo);
    auth::init(*app);
    if (fresh) seed::load(*app, KAVIX_SEED_DIR);
    rest::init(*app);
    storage::init(*app);
    realtime::init(*app);

    const auto address = asio::ip::make_address(app->config.host);
    tcp::acceptor acceptor(io);
    tcp::endpoint ep(address, static_cast<unsigned short>(app->config.port));
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(io, serve(*app, acceptor), asio::detached);

    // A signal stops accepting at once; the requests in flight are answered (within a bound) before
    // the loops stop, so no stored write goes unanswered.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    asio::steady_timer drain(io);
    const auto stop = [&] {
      realtime::stop(*app);
      rest::stop(*app);
      for (auto& loop : loops) loop->stop();
    };
    std::function<void(std::chrono::steady_clock::time_point)> wait_for_requests =
        [&](std::chrono::steady_clock::time_point deadline) {
          if (app->requests_in_flight == 0 || std::chrono::steady_clock::now() >= deadline) {
            if (app->requests_in_flight > 0)
              log::line(
                  "", std::to_string(app->requests_in_flight.load()) + " requests still unfinished at the stop bound");
            stop();
            return;
          }
          drain.expires_after(std::chrono::milliseconds(10));
          drain.async_wait([&, deadline](const beast::error_code& ec) {
            if (!ec) wait_for_requests(deadline);
          });
        };
    signals.async_wait([&](const beast::error_code&, int) {
      beast::error_code ignore;
      app->stopping = true;
      acceptor.close(ignore);
      log::line("", "stopping: finishing the requests in flight");
      wait_for_requests(std::chrono::steady_clock::now() + kStopBound);
    });
    log::line("", "listening on " + app->config.public_url());

    // The other loops may have nothing to do for a while; they run until the signal stops them.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < loop_threads; ++i) {
      keep.push_back(asio::make_work_guard(*loops[i]));
      workers.emplace_back([loop = loops[i].get()] { loop->run(); });
    }
    io.run();
    for (auto& loop : loops) loop->stop();
    for (auto& t : workers) t.join();
    blocking.join();
    app->pipes->close();
    app->ended_sessions->stop();
    app->pool.reset();
  } catch (const db::Error& e) {
    log::line("", "database: " + e.message + (e.detail.empty() ? "" : " (" + e.detail + ")"));
    return 1;
  } catch (const std::exception& e) {
    log::line("", e.what());
    return 1;
  }
  if (cluster) cluster->stop();
  log::line("", "stopped");
  return 0;
}

}  // namespace kavix::backend
