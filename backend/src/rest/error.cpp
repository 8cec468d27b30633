/*
 * Turns each failure into the code, HTTP status and JSON body the client reads. A named error
 * takes its code and status from one switch, through code_of and status_of. A database error
 * enters through from_db, which picks the status from the SQLSTATE and keeps the server's own
 * code, message, detail and hint. stale_cache_error looks only at the kind an ApiError was built
 * with, so the choice of constructor also decides whether an error can count as stale.
 */
#include "error.hpp"

namespace kavix::backend::rest {

namespace {
struct Entry {
  std::string_view code;
  http::status status;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new Error that lacks an entry. The return after it covers values outside the enumeration. The
// codes are string literals, so the string_view stays valid after the Entry is gone.
Entry entry(Error e) {
  using s = http::status;
  switch (e) {
    case Error::internal:
      return {"PGRST000", s::internal_server_error};
    case Error::database_unreachable:
      return {"PGRST001", s::service_unavailable};
    case Error::syntax:
      return {"PGRST100", s::bad_request};
    case Error::invalid_body:
      return {"PGRST102", s::bad_request};
    case Error::invalid_range:
      return {"PGRST103", s::range_not_satisfiable};
    case Error::schema_not_allowed:
      return {"PGRST106", s::not_acceptable};
    case Error::media_type_unavailable:
      return {"PGRST107", s::not_acceptable};
    case Error::not_embedded:
      return {"PGRST108", s::bad_request};
    case Error::not_single:
      return {"PGRST116", s::not_acceptable};
    case Error::unsupported_method:
      return {"PGRST117", s::method_not_allowed};
    case Error::related_order:
      return {"PGRST118", s::bad_request};
    case Error::spread_not_to_one:
      return {"PGRST119", s::bad_request};
    case Error::max_affected:
      return {"PGRST124", s::bad_request};
    case Error::no_relationship:
      return {"PGRST200", s::bad_request};
    case Error::ambiguous_relationship:
      return {"PGRST201", s::multiple_choices};
    case Error::no_function:
      return {"PGRST202", s::not_found};
    case Error::no_body_column:
      return {"PGRST204", s::bad_request};
    case Error::no_table:
      return {"PGRST205", s::not_found};
    case Error::no_column:
      return {"42703", s::bad_request};
    case Error::missing_filter:
      return {"21000", s::bad_request};
    case Error::database:
      return {"XX000", s::internal_server_error};
  }
  return {"PGRST000", s::internal_server_error};
}
}  // namespace

std::string_view code_of(Error e) { return entry(e).code; }
http::status status_of(Error e) { return entry(e).status; }

ApiError::ApiError(Error k, const std::string& message, Json det, Json hnt)
    : std::runtime_error(message),
      kind(k),
      status(status_of(k)),
      code(code_of(k)),
      details(std::move(det)),
      hint(std::move(hnt)) {}

// The kind is fixed to Error::database whatever the SQLSTATE, so a 42703 reported by the database
// is not stale for stale_cache_error, while a no_column raised by the planner, with the same code,
// is.
ApiError::ApiError(http::status s, std::string sqlstate, const std::string& message, Json det, Json hnt)
    : std::runtime_error(message),
      kind(Error::database),
      status(s),
      code(std::move(sqlstate)),
      details(std::move(det)),
      hint(std::move(hnt)) {}

Json ApiError::body() const { return Json{{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}}; }

ApiError syntax_error(const std::string& message, const std::string& details) {
  return ApiError(Error::syntax, message, details);
}

// Exact codes are tested before the two-character classes, and that order matters: 53400 gives 500
// although class 53 gives 503, and 25006 gives 405 although class 25 gives 500. A code that
// matches nothing ends as 400.
http::status status_for_sqlstate(const std::string& s, bool anonymous) {
  auto starts = [&](std::string_view p) { return s.rfind(p, 0) == 0; };
  // A PT code carries the HTTP status in its last three characters: PT404 gives 404, while PT4x4
  // (not a number) and PT999 (outside 100 to 599) both give 400.
  if (s.size() == 5 && starts("PT")) {
    int code = 0;
    for (char ch : s.substr(2)) {
      if (ch < '0' || ch > '9') return http::status::bad_request;
      code = code * 10 + (ch - '0');
    }
    if (code >= 100 && code <= 599) return static_cast<http::status>(code);
    return http::status::bad_request;
  }
  if (s == "23505" || s == "23503") return http::status::conflict;
  if (s == "42501") return anonymous ? http::status::unauthorized : http::status::forbidden;
  if (s == "42P01" || s == "42883") return http::status::not_found;
  if (s == "P0001") return http::status::bad_request;
  if (s == "25006") return http::status::method_not_allowed;
  if (s == "53400") return http::status::internal_server_error;
  if (starts("08") || starts("53")) return http::status::service_unavailable;
  for (std::string_view p : {"40", "25", "2D", "38", "39", "3B", "54", "55", "57", "58", "F0", "HV", "09", "XX"})
    if (starts(p)) return http::status::internal_server_error;
  if (starts("0L") || starts("0P") || starts("28")) return http::status::forbidden;
  return http::status::bad_request;
}

ApiError from_db(const db::Error& e, bool anonymous) {
  // A lost connection says nothing the client can use; the reason goes to the log.
  if (e.sqlstate.rfind("08", 0) == 0)
    return ApiError(Error::database_unreachable, "Database connection error: the database is unreachable");
  // Empty detail and hint become JSON null, so the body has all four keys either way.
  auto opt = [](const std::string& v) -> Json { return v.empty() ? Json(nullptr) : Json(v); };
  return ApiError(status_for_sqlstate(e.sqlstate, anonymous), e.sqlstate, e.message, opt(e.detail), opt(e.hint));
}

bool stale_cache_error(const ApiError& e) {
  switch (e.kind) {
    case Error::no_table:
    case Error::no_function:
    case Error::no_body_column:
    case Error::no_relationship:
    case Error::no_column:
      return true;
    default:
      return false;
  }
}

}  // namespace kavix::backend::rest
