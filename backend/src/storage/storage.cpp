#include "../core/app.hpp"

namespace kavix::backend::storage {

void init(App&) {}

Response handle(App&, const Request& req, const Claims&, std::string_view) {
  return json_response(http::status::not_implemented, {{"message", "not implemented"}}, req.version());
}

}  // namespace kavix::backend::storage
