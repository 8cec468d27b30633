// The process: command line, start-up, the front door that routes requests to the services, and
// the pure pieces of the front door (routing, CORS, limits) that tests reach directly.
#pragma once

#include "app.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend {

struct Options {
  Config config;
  bool init_keys = false;
};

// Parses the arguments after the program name; throws std::invalid_argument with a message for
// the user on anything unknown or malformed.
Options parse_args(const std::vector<std::string>& args);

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

int run(int argc, char** argv);

}  // namespace kavix::backend
