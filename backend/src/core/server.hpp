// The front door: accepts connections, reads each request within its limits, answers CORS
// preflights, verifies the caller's identity and routes the request by its prefix to a service.
// Its pure pieces (routing, CORS, limits) are reached by tests directly.
#pragma once

#include "app.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend {

enum class Service { none, auth, rest, realtime_socket, realtime, storage, functions };

struct Route {
  Service service = Service::none;
  std::string path;  // what follows the service prefix, e.g. "/profiles"
};

// Routes a request target (the query string is ignored).
Route route(std::string_view target);

// Largest request body accepted for a target: uploads to storage may be large, nothing else is.
std::uint64_t body_limit(std::string_view target);
inline constexpr std::uint64_t kStorageBodyLimit = 60ull * 1024 * 1024;
inline constexpr std::uint64_t kDefaultBodyLimit = 1ull * 1024 * 1024;

// The answer to a CORS preflight, and the headers every other answer carries.
Response preflight(const Request& req);
void add_cors(Response& res);

// The error body of a refused identity, in the shape the addressed service's client reads.
Response auth_error_response(Service service, http::status status, const std::string& message, unsigned version);

// Serves every connection the acceptor takes until it is closed, each on one of `app.loops` (at
// least one).
boost::asio::awaitable<void> serve(App& app, boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace kavix::backend
