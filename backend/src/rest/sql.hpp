// The SQL stage: from a checked plan (plan.hpp) to one statement. Identifiers come from the plan,
// which took them from the schema cache, and are quoted; every value travels as a bound
// parameter inside its fragment (fragment.hpp). Nothing here looks anything up or refuses a
// request. Each statement answers one row with the columns `total` (the count asked for, or
// NULL), `page` (rows in the body), `body` (a JSON array as text) and `single` (the first
// element, for the single-object media type).
#pragma once

#include "fragment.hpp"
#include "plan.hpp"

namespace kavix::backend::rest {

// GET/HEAD of a table or view.
Statement read_statement(const ReadPlan& p, bool exact_count);
// `EXPLAIN (FORMAT JSON)` of the rows a read would count, for planned/estimated counts.
Statement count_plan_statement(const ReadPlan& p);

// Writes. Without representation the changed rows are only counted: the statement reads no column
// of them, so a table the caller may write but not read (an INSERT policy without a SELECT policy)
// takes the write.
Statement mutate_statement(const MutatePlan& m);

Statement call_statement(const CallPlan& c, bool exact_count);

}  // namespace kavix::backend::rest
