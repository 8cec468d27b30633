// The plan stage: a typed request (query.hpp) checked against the schema cache and turned into a
// tree the SQL stage writes without looking anything up. Relationships are resolved, every column
// exists, every output name is printable, every operator is known; each refusal of the service
// that does not need the database is raised here, as a named error (error.hpp).
#pragma once

#include "operators.hpp"
#include "query.hpp"
#include "schema.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavix::backend::rest {

// A column of the level's relation, with its JSON path.
struct ColumnRef {
  const Column* column = nullptr;  // never null in a plan
  std::vector<PathStep> path;
  const std::string& name() const { return column->name; }
};

struct FilterPlan {
  ColumnRef field;
  const OperatorInfo* op = nullptr;
  Operation operation;  // the values as parsed
};

// `<embedding>=is.null` / `not.is.null`: keeps the parent rows without / with a related row.
struct EmbedFilterPlan {
  std::size_t embed = 0;  // index into the level's embeds
  bool present = false;   // true: the related row must exist
};

struct LogicPlan;
using ConditionPlan = std::variant<FilterPlan, LogicPlan>;
struct LogicPlan {
  bool negate = false;
  bool is_or = false;
  std::vector<ConditionPlan> children;
};

// One entry of a level's select list, in the order the client asked for.
struct OutputPlan {
  enum class Kind { column, count, embed } kind = Kind::column;
  ColumnRef field;        // column
  std::string aggregate;  // column: count, sum, avg, min, max; empty for a plain column
  std::string cast;       // checked cast name, or empty
  std::string name;       // output name (for an embed: its key; a spread adds its child's outputs)
  std::size_t embed = 0;  // embed: index into the level's embeds
};

struct OrderPlan {
  ColumnRef field;                   // of the level's relation, or of the embedding's target
  std::optional<std::size_t> embed;  // ordering by a column of a to-one embedding
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct EmbedPlan;

// A read of one level: the top relation or an embedding.
struct ReadPlan {
  const Table* table = nullptr;
  std::vector<OutputPlan> outputs;
  std::vector<EmbedPlan> embeds;
  std::vector<FilterPlan> filters;
  std::vector<LogicPlan> logic;
  std::vector<EmbedFilterPlan> embed_filters;
  std::vector<OrderPlan> order;
  std::optional<long long> limit, offset;
  bool aggregate = false;  // an aggregate in the outputs: the plain outputs are grouped
  // The names this level's rows carry (a spread lifts them into its parent).
  std::vector<std::string> output_names() const;
};

struct EmbedPlan {
  Relationship rel;
  const Table* target = nullptr;
  std::string key;  // alias or relation name, as the request addresses it
  bool inner = false;
  bool spread = false;
  ReadPlan child;
};

// POST, PATCH or DELETE on a table.
struct MutatePlan {
  enum class Kind { insert, update, remove } kind = Kind::insert;
  const Table* table = nullptr;
  std::vector<std::string> columns;  // the written columns, each checked
  bool nothing = false;              // an empty array or object: no row is touched
  // insert
  bool default_values = false;             // one row without columns
  bool missing_default = false;            // a key a row leaves out takes the column's default
  std::vector<std::string> rows;           // missing_default: each row as JSON, with the keys it has
  std::vector<std::vector<bool>> present;  // missing_default: which columns each row names
  std::string rows_json;                   // otherwise: every row, as one JSON array
  std::vector<std::string> conflict_key;   // upsert: ON CONFLICT over these columns
  bool upsert = false;
  bool ignore_duplicates = false;
  // update
  std::string values_json;  // the body: one object
  // update and delete: the top-level filters
  std::vector<FilterPlan> filters;
  std::vector<LogicPlan> logic;
  bool representation = true;  // the changed rows are read back (else only counted)
  ReadPlan returning;          // the request's select over the changed rows
};

// A procedure call.
struct CallPlan {
  const Function* function = nullptr;
  enum class Shape { nothing, scalar, rows } shape = Shape::rows;  // void, one value, a set or composite
  bool whole_body = false;                                         // one unnamed json parameter takes the body
  std::string args_json;                // the arguments as one JSON object (or the whole body)
  std::vector<const Argument*> named;   // the arguments the call passes by name
  std::shared_ptr<const Table> result;  // rows: the result's columns, filterable like a table
  ReadPlan read;                        // rows: the request's select over the result
  bool bare_scalars = false;            // a set of scalars without select: the values themselves
};

ReadPlan plan_read(const Schema& s, const Table& t, const Query& q);
MutatePlan plan_insert(const Schema& s, const Table& t, const Query& q, const Preferences& p, const Json& body,
                       std::string_view raw_body, bool representation = true);
MutatePlan plan_update(const Schema& s, const Table& t, const Query& q, const Json& body, std::string_view raw_body,
                       bool representation = true);
MutatePlan plan_delete(const Schema& s, const Table& t, const Query& q, bool representation = true);

// The overload of `name` that the argument names select (PGRST202 when none does).
const Function& choose_function(const Schema& s, std::string_view name, const std::vector<std::string>& arg_names,
                                bool whole_body_ok);
// `args_json` is a JSON object of named arguments, or the whole body for a procedure with one
// unnamed json parameter.
CallPlan plan_call(const Schema& s, const Function& f, const Query& q, std::string_view args_json);

}  // namespace kavix::backend::rest
