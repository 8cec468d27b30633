// The typed form of a REST request: what the query string, the headers and the body ask for,
// before anything is checked against the schema. Parsing is pure and throws ApiError (PGRST100 and
// friends) on bad syntax.
#pragma once

#include "error.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kavix::backend::rest {

// `->key` (json) or `->>key` (text); an all-digit key is an array index.
struct PathStep {
  bool as_text = false;
  std::string key;
  bool operator==(const PathStep&) const = default;
};

// A column, optionally followed by a JSON path.
struct Field {
  std::string name;
  std::vector<PathStep> path;
  bool operator==(const Field&) const = default;
};

struct SelectItem {
  enum class Kind { star, column, count, embed, spread };
  Kind kind = Kind::column;
  std::string alias;      // empty: the default output name
  Field field;            // column
  std::string cast;       // `::type`, checked against the allowed cast names
  std::string aggregate;  // count, sum, avg, min, max (columns) — `count()` is Kind::count
  std::string relation;   // embed / spread: the target relation
  std::string hint;       // `!hint`
  bool inner = false;     // `!inner`
  std::vector<SelectItem> children;
};

// `op.value` with its modifiers: `not.`, `(any)`/`(all)`, the fts configuration.
struct Operation {
  bool negate = false;
  std::string op;                 // eq, neq, gt, ..., in, is, fts, ...
  std::string quantifier;         // "", "any", "all"
  std::string language;           // fts configuration, e.g. "spanish"
  std::string value;              // the raw value after the operator's dot
  std::vector<std::string> list;  // `in.(...)` elements
};

struct Filter {
  Field field;
  Operation operation;
};

struct Logic;
using Condition = std::variant<Filter, Logic>;
struct Logic {
  bool negate = false;
  bool is_or = false;
  std::vector<Condition> children;
};

struct OrderTerm {
  std::string relation;  // `rel(col)`: order by a column of a to-one embedding
  Field field;
  bool descending = false;
  std::optional<bool> nulls_first;
};

// What applies to one level of the result tree: the top relation (empty path) or an embedding,
// addressed by its path of aliases/names (`users`, `a.b`).
struct Level {
  std::vector<Filter> filters;
  std::vector<Logic> logic;
  std::vector<OrderTerm> order;
  std::optional<long long> limit;
  std::optional<long long> offset;
};

enum class Return { unset, minimal, representation, headers_only };
enum class Count { none, exact, planned, estimated };
enum class Resolution { none, merge_duplicates, ignore_duplicates };

struct Preferences {
  Return ret = Return::unset;
  Count count = Count::none;
  Resolution resolution = Resolution::none;
  bool missing_default = false;
  std::optional<bool> tx_rollback;  // tx=rollback / tx=commit
  bool strict = false;              // handling=strict
  std::optional<long long> max_affected;
  std::vector<std::string> applied;  // the recognised values, for Preference-Applied
};

enum class Accept { json, object, csv };

struct Query {
  std::vector<SelectItem> select;  // empty: `*`
  bool select_given = false;
  std::map<std::string, Level> levels;  // key "" is the top level; others are embedding paths joined by '.'
  std::vector<std::string> on_conflict;
  std::optional<std::vector<std::string>> columns;
  // Parameters that are neither reserved words nor filters of the form `op.value` — for a
  // procedure called by GET these are its arguments.
  std::vector<std::pair<std::string, std::string>> plain;
};

// The query string split into key/value pairs decoded as form encoding, in order.
std::vector<std::pair<std::string, std::string>> split_query(std::string_view query);

std::vector<SelectItem> parse_select(std::string_view s);
Operation parse_operation(std::string_view s);                   // `[not.]op[(q)].value`
Logic parse_logic(std::string_view s, bool is_or, bool negate);  // the `(...)` list
std::vector<OrderTerm> parse_order(std::string_view s);
Field parse_field(std::string_view s);
std::vector<std::string> parse_columns(std::string_view s);  // `"a","b"` or `a,b`
Preferences parse_prefer(std::string_view header);
Accept parse_accept(std::string_view header);
// `Range: 0-9` → offset 0, limit 10; throws PGRST103 on a malformed range.
std::optional<std::pair<long long, std::optional<long long>>> parse_range(std::string_view header);

// The query string of a request. With `keep_unknown_as_plain` (procedures called by GET) the
// parameters that are not reserved words go to `plain` unparsed; the caller decides which are
// arguments and passes the rest to add_filter.
Query parse_query(std::string_view query_string, bool keep_unknown_as_plain = false);
void add_filter(Query& q, std::string_view key, std::string_view value);

}  // namespace kavix::backend::rest
