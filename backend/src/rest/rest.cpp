#include "../core/app.hpp"

namespace kavix::backend::rest {

void init(App&) {}

Response handle(App&, const Request& req, const Claims&, std::string_view) {
  return json_response(http::status::not_implemented, {{"message", "not implemented"}}, req.version());
}

}  // namespace kavix::backend::rest

namespace kavix::backend::rest {
void reload_schema(App&) {}
}  // namespace kavix::backend::rest
