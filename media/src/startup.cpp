// Start-up: the command line, the keys file, the media plane and the hub, the loopback port and the
// hub's tickers, then the front door until SIGINT or SIGTERM.
#include "front_door.hpp"
#include "hub.hpp"

#include "native/command_line.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include <iostream>
#include <stdexcept>

namespace kavix::media {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Calls one hub method periodically on the io_context. The timer is set again only after the tick
// returns, so ticks of one ticker never overlap. The hub is held by reference and must outlive the
// coroutine's last tick.
asio::awaitable<void> ticker(asio::any_io_executor ex, Hub& hub, std::chrono::milliseconds every, void (Hub::*tick)()) {
  asio::steady_timer timer(ex);
  for (;;) {
    timer.expires_after(every);
    beast::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    (hub.*tick)();
  }
}

}  // namespace

// Starts from the defaults in Options and lets each handler overwrite its own field; a refused
// value leaves as std::invalid_argument.
Options parse_args(const std::vector<std::string>& args) {
  Options o;
  const auto keys_file = [&](const std::string& v) {
    if (v.empty()) throw std::invalid_argument("--keys-file no puede estar vacío");
    o.keys_file = v;
  };
  const auto host = [&](const std::string& v) {
    if (v != "127.0.0.1" && v != "localhost") throw std::invalid_argument("--host solo admite 127.0.0.1");
    // "localhost" is stored as the number, because run passes the host to make_address, which
    // parses addresses and resolves no names.
    o.host = "127.0.0.1";
  };
  const auto port = [&](const std::string& v) { o.port = native::port_number("--port", v); };
  native::parse_options(args, {{"--keys-file", {true, keys_file}}, {"--host", {true, host}}, {"--port", {true, port}}});
  return o;
}

int run(const Options& opts, const std::function<std::unique_ptr<rtc::Engine>(rtc::Post)>& make_engine) {
  try {
    // Declared before io, so it outlives the connection coroutines that refer to it.
    Server s;
    s.keys = load_or_create_keys(opts.keys_file, "ws://" + opts.host + ":" + std::to_string(opts.port));
    asio::io_context io(1);
    auto guard = asio::make_work_guard(io);
    // Engine results are queued on io, whose single run call below executes them on the same
    // thread as the connections and tickers; that is why hub and links need no lock between them.
    // The lambda refers to io, so the engine must be gone before io is.
    auto engine = make_engine([&io](std::function<void()> f) { asio::post(io, std::move(f)); });
    Hub hub(*engine);
    s.hub = &hub;

    tcp::acceptor acceptor(io);
    tcp::endpoint ep(asio::ip::make_address(opts.host), static_cast<unsigned short>(opts.port));
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    // A port already in use throws here, before any coroutine is spawned, and run returns 1.
    acceptor.bind(ep);
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(io, accept_loop(s, acceptor), asio::detached);
    asio::co_spawn(io, ticker(io.get_executor(), hub, std::chrono::milliseconds(300), &Hub::tick_speakers),
                   asio::detached);
    asio::co_spawn(io, ticker(io.get_executor(), hub, std::chrono::milliseconds(5000), &Hub::tick_quality),
                   asio::detached);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const beast::error_code&, int) {
      beast::error_code ignore;
      acceptor.close(ignore);
      // Makes io.run return without waiting for open connections; their coroutines stay suspended
      // and are destroyed with io.
      io.stop();
    });
    std::cerr << "kavix-media: escuchando en http://" << opts.host << ":" << opts.port << "\n";
    io.run();
    guard.reset();
    // Media is released before the engine, the engine before its threads.
    hub.shutdown();
    engine.reset();
  } catch (const std::exception& e) {
    std::cerr << "kavix-media: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "kavix-media: detenido\n";
  return 0;
}

}  // namespace kavix::media
