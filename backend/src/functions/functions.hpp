// Edge functions: named handlers under /functions/v1/<name>, JSON in and out.
#pragma once

#include "../core/app.hpp"

#include <functional>
#include <map>
#include <string>

namespace kavix::backend::functions {

struct Call {
  App& app;
  const Request& req;
  const Claims& claims;
  const Json& body;  // the parsed JSON body, an empty object when there was none
};

using Handler = std::function<Response(const Call&)>;

// The handlers this process offers. Test-only handlers are present only when the process runs
// with KAVIX_TEST_FUNCTIONS=1.
const std::map<std::string, Handler, std::less<>>& registry();

// A JSON error answer of a function.
Response error(http::status status, const std::string& message, unsigned version);

}  // namespace kavix::backend::functions
