// The response stage: what a statement answered (its one row) read into an outcome, and the HTTP
// answer built from it: body by media type, Content-Range, Preference-Applied.
#pragma once

#include "error.hpp"
#include "query.hpp"

#include <optional>
#include <string>

namespace kavix::backend::rest {

// The columns every statement of the SQL stage answers with.
struct Outcome {
  std::optional<long long> total;
  long long page = 0;
  std::optional<std::string> body, single;
};

Outcome read_outcome(const db::Result& r);
// The row estimate of an `EXPLAIN (FORMAT JSON)` answer.
long long planned_rows(const db::Result& r);

// `0-9/100`, `*/100` for an empty page, `*` for an unknown total.
std::string content_range(long long offset, long long page, std::optional<long long> total);

ApiError not_single(long long rows);

// The status of a read whose total is known: 206 for a part of the rows, 200 for all of them;
// an offset past the end is refused (PGRST103, 416).
http::status read_status(long long offset, long long page, std::optional<long long> total);

// The answer to a read or write: the body as the media type asks (none for HEAD), the range of
// rows, and the preferences that were honoured.
Response finish(http::status status, const Request& req, const Outcome& o, Accept accept, bool with_body,
                long long offset, bool count_asked, const Preferences& prefer);

}  // namespace kavix::backend::rest
