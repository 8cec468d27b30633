// The schema cache: what the `public` schema holds, read from the catalogue. Every identifier a
// request names is checked against it before it is quoted into SQL.
#pragma once

#include "../core/db.hpp"
#include "error.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavix::backend::rest {

struct Column {
  std::string name;
  std::string type;  // format_type(), e.g. "uuid", "text[]", "timestamp with time zone"
  bool has_default = false;
};

struct ForeignKey {
  std::string name;
  std::string table, foreign_table;  // both in `public`
  std::vector<std::string> columns, foreign_columns;
};

struct Table {
  std::string name;
  bool is_view = false;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  std::vector<std::vector<std::string>> unique_keys;  // primary key included
  const Column* column(std::string_view n) const;
};

struct Argument {
  std::string name;  // may be empty for an unnamed parameter
  std::string type;
  bool has_default = false;
};

struct Function {
  std::string name;
  std::vector<Argument> args;  // input arguments, in order
  bool returns_set = false;
  enum class Kind { scalar, composite, void_ } kind = Kind::scalar;
  std::string return_type;             // format_type of the result (element type for sets)
  std::vector<Column> result_columns;  // composite/table results
  bool is_volatile = true;
};

// One way of embedding `target` in rows of `source`.
struct Relationship {
  enum class Kind { many_to_one, one_to_many, one_to_one, many_to_many } kind = Kind::many_to_one;
  std::string source, target;
  const ForeignKey* fk = nullptr;  // source→target (m2o, o2o from the referencing side) or target→source
  bool fk_on_source = false;       // the key's columns live in `source`
  const ForeignKey* junction_source = nullptr;  // m2m: junction→source
  const ForeignKey* junction_target = nullptr;  // m2m: junction→target
  std::string junction;
  bool to_one() const { return kind == Kind::many_to_one || kind == Kind::one_to_one; }
};

struct Schema {
  std::map<std::string, Table, std::less<>> tables;
  std::multimap<std::string, Function, std::less<>> functions;
  std::vector<ForeignKey> foreign_keys;

  const Table& table(std::string_view name) const;  // throws PGRST205
  const Table* find_table(std::string_view name) const;
  // The single relationship from `source` to `target` that `hint` selects; PGRST200 when none,
  // PGRST201 (300) when several fit.
  Relationship relationship(std::string_view source, std::string_view target, std::string_view hint) const;
  std::vector<Relationship> relationships(std::string_view source, std::string_view target) const;
};

Schema load_schema(db::Connection& c);

// `json` or `jsonb`.
bool is_json_type(std::string_view type);

}  // namespace kavix::backend::rest
