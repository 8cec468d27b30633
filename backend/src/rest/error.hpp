// Errors of the REST service as values: each carries the HTTP status and the JSON the client reads
// (`code`, `message`, `details`, `hint`). Database errors keep PostgreSQL's own fields.
#pragma once

#include "../core/db.hpp"
#include "../core/http.hpp"

#include <stdexcept>
#include <string>

namespace kavix::backend::rest {

struct ApiError : std::runtime_error {
  http::status status;
  std::string code;
  Json details;  // string or null
  Json hint;     // string or null
  ApiError(http::status s, std::string c, const std::string& message, Json det = nullptr, Json hnt = nullptr)
      : std::runtime_error(message), status(s), code(std::move(c)), details(std::move(det)), hint(std::move(hnt)) {}
  Json body() const;
};

// Bad query syntax (PGRST100).
ApiError syntax_error(const std::string& message, const std::string& details);

// The HTTP status of a PostgreSQL error; `anonymous` decides 401 or 403 for privilege errors.
http::status status_for_sqlstate(const std::string& sqlstate, bool anonymous);
ApiError from_db(const db::Error& e, bool anonymous);

}  // namespace kavix::backend::rest
