#include "error.hpp"

namespace kavix::backend::rest {

Json ApiError::body() const {
  return Json{{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
}

ApiError syntax_error(const std::string& message, const std::string& details) {
  return ApiError(http::status::bad_request, "PGRST100", message, details);
}

http::status status_for_sqlstate(const std::string& s, bool anonymous) {
  auto starts = [&](std::string_view p) { return s.rfind(p, 0) == 0; };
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
  auto opt = [](const std::string& v) -> Json { return v.empty() ? Json(nullptr) : Json(v); };
  return ApiError(status_for_sqlstate(e.sqlstate, anonymous), e.sqlstate, e.message, opt(e.detail), opt(e.hint));
}

}  // namespace kavix::backend::rest
