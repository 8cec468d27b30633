// Row filters of change subscriptions: `col=op.value` conditions joined by `,` (all must hold), with
// an optional `not.` before the operator and PostgREST quoting of values. Matching runs against the
// row as `to_jsonb` renders it and follows SQL's three-valued logic: a comparison with NULL matches
// neither the condition nor its negation.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::backend::realtime {

enum class FilterOp { eq, neq, lt, lte, gt, gte, in, like, ilike, is, match, imatch, isdistinct };

struct Condition {
  std::string column;
  FilterOp op = FilterOp::eq;
  bool negated = false;
  std::vector<std::string> values;    // one value, or the list of `in`
  std::shared_ptr<std::regex> regex;  // match / imatch, compiled once
};

struct Filter {
  std::vector<Condition> conditions;  // empty: every row
};

// nullopt when the text is not a filter this server understands.
std::optional<Filter> parse_filter(std::string_view text);

bool matches(const Filter& filter, const nlohmann::json& row);

}  // namespace kavix::backend::realtime
