// The filter operators of the query grammar, in one table that the parser checks names against
// and the SQL stage writes from.
#pragma once

#include <string_view>

namespace kavix::backend::rest {

struct OperatorInfo {
  enum class Kind {
    compare,  // `lhs <sql> $v`
    pattern,  // LIKE/ILIKE over text, `*` standing for `%`
    regex,    // `~`/`~*` over text
    in_list,  // `= ANY($list)`
    is,       // IS NULL/TRUE/FALSE/UNKNOWN
    fts,      // `<doc> @@ <sql>($query)`: sql names the tsquery function
  };
  std::string_view name;
  std::string_view sql;
  Kind kind;
  bool quantifiable;  // takes `(any)`/`(all)` with a list in braces
};

// The operator of that name, or nullptr.
const OperatorInfo* find_operator(std::string_view name);

}  // namespace kavix::backend::rest
