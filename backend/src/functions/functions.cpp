#include "../core/app.hpp"

namespace kavix::backend::functions {

Response handle(App&, const Request& req, const Claims&, std::string_view) {
  return json_response(http::status::not_found, {{"error", "Function not found"}}, req.version());
}

}  // namespace kavix::backend::functions
