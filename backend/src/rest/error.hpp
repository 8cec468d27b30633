// The REST service's errors as values. Every refusal the service makes itself is one of the named
// errors of the catalogue below, with its fixed code and HTTP status; database errors keep
// PostgreSQL's own fields. Each carries the JSON the client reads (`code`, `message`, `details`,
// `hint`).
#pragma once

#include "../core/db.hpp"
#include "../core/http.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace kavix::backend::rest {

// The catalogue: one name per code the service answers with.
enum class Error {
  internal,                // PGRST000 500: a fault of ours; the client sees no internals
  database_unreachable,    // PGRST001 503: no connection to the database could be had
  syntax,                  // PGRST100 400: the query string does not parse
  invalid_body,            // PGRST102 400: the body is not the JSON the request needs
  invalid_range,           // PGRST103 416: a malformed Range, or a range past the end
  schema_not_allowed,      // PGRST106 406: Accept-Profile/Content-Profile other than public
  media_type_unavailable,  // PGRST107 406
  not_embedded,            // PGRST108 400: a filter or order names no embedding of the select
  not_single,              // PGRST116 406: the object media type over other than one row
  unsupported_method,      // PGRST117 405
  related_order,           // PGRST118 400: ordering by an embedding that is not to-one
  spread_not_to_one,       // PGRST119 400
  max_affected,            // PGRST124 400: more rows changed than handling=strict allows
  no_relationship,         // PGRST200 400
  ambiguous_relationship,  // PGRST201 300
  no_function,             // PGRST202 404
  no_body_column,          // PGRST204 400: a written column the table does not have
  no_table,                // PGRST205 404
  no_column,               // 42703 400: a column named in the query string that does not exist
  missing_filter,          // 21000 400: UPDATE or DELETE without a filter
  database,                // the database's own error (code = SQLSTATE)
};

// The code and status an error of the catalogue answers with.
std::string_view code_of(Error e);
http::status status_of(Error e);

struct ApiError : std::runtime_error {
  Error kind;
  http::status status;
  std::string code;
  Json details;  // string or null
  Json hint;     // string or null
  ApiError(Error k, const std::string& message, Json det = nullptr, Json hnt = nullptr);
  // A database error: status decided from the SQLSTATE.
  ApiError(http::status s, std::string sqlstate, const std::string& message, Json det, Json hnt);
  Json body() const;
};

// Bad query syntax (PGRST100).
ApiError syntax_error(const std::string& message, const std::string& details);

// The HTTP status of a PostgreSQL error; `anonymous` decides 401 or 403 for privilege errors.
http::status status_for_sqlstate(const std::string& sqlstate, bool anonymous);
ApiError from_db(const db::Error& e, bool anonymous);

// Names the schema cache may not know yet because they were made after it was read: the request
// is planned once more against a fresh cache before the error is answered.
bool stale_cache_error(const ApiError& e);

}  // namespace kavix::backend::rest
