/*
 * Turns the one-row answer of a statement into an HTTP response. read_outcome picks columns by
 * name into an Outcome; the handlers in rest.cpp may overwrite its total with planned_rows, get a
 * status from read_status, and hand both to finish, which writes the body and headers. No state is
 * kept between calls.
 */
#include "response.hpp"

namespace kavix::backend::rest {

Outcome read_outcome(const db::Result& r) {
  Outcome o;
  // Without a row the outcome keeps its defaults: no total, page 0, no body.
  if (r.rows() == 0) return o;
  const int cols = r.cols();
  for (int i = 0; i < cols; ++i) {
    const auto n = r.name(i);
    if (n == "total" && !r.is_null(0, i))
      o.total = std::stoll(r.get(0, i));
    else if (n == "page" && !r.is_null(0, i))
      o.page = std::stoll(r.get(0, i));
    else if (n == "body")
      o.body = r.opt(0, i);
    else if (n == "single")
      o.single = r.opt(0, i);
  }
  return o;
}

long long planned_rows(const db::Result& r) {
  if (r.rows() == 0) return 0;
  auto plan = Json::parse(r.get(0, 0));
  // A missing "Plan" throws, while a missing "Plan Rows" counts as 0.
  return plan.at(0).at("Plan").value("Plan Rows", 0LL);
}

std::string content_range(long long offset, long long page, std::optional<long long> total) {
  std::string t = total ? std::to_string(*total) : "*";
  if (page <= 0) return "*/" + t;
  // The end is inclusive: offset 20 with a page of 10 out of 95 gives "20-29/95".
  return std::to_string(offset) + "-" + std::to_string(offset + page - 1) + "/" + t;
}

ApiError not_single(long long rows) {
  return ApiError(Error::not_single, "Cannot coerce the result to a single JSON object",
                  "The result contains " + std::to_string(rows) + " rows");
}

http::status read_status(long long offset, long long page, std::optional<long long> total, bool exact) {
  if (!total) return http::status::ok;
  // An estimated total may be too low, so it cannot refuse an offset.
  if (offset > *total && !exact) return http::status::ok;
  if (offset > *total)
    throw ApiError(Error::invalid_range, "Requested range not satisfiable",
                   "An offset of " + std::to_string(offset) + " was requested, but there are only " +
                       std::to_string(*total) + " rows.");
  // An offset equal to the total is not refused: 10 of 10 leaves page 0, hence 206.
  return page < *total ? http::status::partial_content : http::status::ok;
}

Response finish(http::status status, const Request& req, const Outcome& o, Accept accept, bool with_body,
                long long offset, bool count_asked, const Preferences& prefer) {
  Response res{status, req.version()};
  if (with_body) {
    if (accept == Accept::object) {
      res.set(http::field::content_type, "application/vnd.pgrst.object+json; charset=utf-8");
      res.body() = o.single.value_or("null");
    } else {
      res.set(http::field::content_type, "application/json; charset=utf-8");
      res.body() = o.body.value_or("[]");
    }
  }
  res.set(http::field::content_range, content_range(offset, o.page, count_asked ? o.total : std::nullopt));
  if (!prefer.applied.empty()) {
    std::string applied;
    for (const auto& a : prefer.applied) applied += (applied.empty() ? "" : ", ") + a;
    res.set("Preference-Applied", applied);
  }
  // Cleared before prepare_payload, which takes the length from the body.
  if (req.method() == http::verb::head) res.body().clear();
  res.prepare_payload();
  return res;
}

}  // namespace kavix::backend::rest
