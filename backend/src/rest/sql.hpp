// From a typed request to SQL: every identifier is checked against the schema cache and quoted,
// every value is a bound parameter. Each statement answers one row with the columns
// `total` (the count asked for, or NULL), `page` (rows in the body), `body` (a JSON array as text)
// and `single` (the first element, for the single-object media type).
#pragma once

#include "query.hpp"
#include "schema.hpp"

namespace kavix::backend::rest {

struct Statement {
  std::string sql;
  std::vector<db::Param> params;
};

// GET/HEAD of a table or view.
Statement read_statement(const Schema& s, const Table& t, const Query& q, bool exact_count);
// `EXPLAIN (FORMAT JSON)` of the rows a read would count, for planned/estimated counts.
Statement count_plan_statement(const Schema& s, const Table& t, const Query& q);

// Writes. Without `representation` the changed rows are only counted: the statement reads no
// column of them, so a table the caller may write but not read (an INSERT policy without a SELECT
// policy) takes the write.
Statement insert_statement(const Schema& s, const Table& t, const Query& q, const Preferences& p, const Json& body,
                           std::string_view raw_body, bool representation = true);
Statement update_statement(const Schema& s, const Table& t, const Query& q, const Json& body, std::string_view raw_body,
                           bool representation = true);
Statement delete_statement(const Schema& s, const Table& t, const Query& q, bool representation = true);

// The overload of `name` that the argument names select (PGRST202 when none does).
const Function& choose_function(const Schema& s, std::string_view name, const std::vector<std::string>& arg_names,
                                bool whole_body_ok);
// A procedure call; `args` is a JSON object of named arguments (or the whole body for a
// procedure with one unnamed json parameter).
Statement call_statement(const Schema& s, const Function& f, const Query& q, std::string_view args_json,
                         bool exact_count);

}  // namespace kavix::backend::rest
