// The front door as start-up sees it: what the routes need and the loop that accepts connections.
#pragma once

#include "keys.hpp"
#include "server.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kavix::media {

class Hub;

struct Server {
  MediaKeys keys;
  Hub* hub = nullptr;
};

// Serves each accepted connection (HTTP routes, signalling WebSockets) until the acceptor closes.
boost::asio::awaitable<void> accept_loop(Server& s, boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace kavix::media
