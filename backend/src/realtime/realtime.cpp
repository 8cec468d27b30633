#include "../core/app.hpp"

namespace kavix::backend::realtime {

void init(App&) {}
void stop(App&) {}

boost::asio::awaitable<void> serve_websocket(App&, boost::beast::tcp_stream, Request) { co_return; }

Response handle_http(App&, const Request& req, const Claims&, std::string_view) {
  return json_response(http::status::not_implemented, {{"message", "not implemented"}}, req.version());
}

}  // namespace kavix::backend::realtime
