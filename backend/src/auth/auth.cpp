#include "../core/app.hpp"

namespace kavix::backend::auth {

void init(App&) {}

Response handle(App&, const Request& req, std::string_view, const std::string&) {
  return json_response(http::status::not_implemented, {{"msg", "not implemented"}}, req.version());
}

}  // namespace kavix::backend::auth
