/*
 * Maps each operator name of the query grammar to its SQL text, its kind and whether it takes a
 * quantifier. Lookup is a linear scan by exact, case-sensitive name.
 */
#include "operators.hpp"

#include <array>

namespace kavix::backend::rest {

namespace {
using K = OperatorInfo::Kind;
// `in` and `is` have no SQL text because their kind alone decides the form. `isdistinct` is the
// one compare operator that refuses a quantifier.
constexpr std::array<OperatorInfo, 25> kOperators = {{
    {"eq", "=", K::compare, true},
    {"neq", "<>", K::compare, true},
    {"gt", ">", K::compare, true},
    {"gte", ">=", K::compare, true},
    {"lt", "<", K::compare, true},
    {"lte", "<=", K::compare, true},
    {"like", "LIKE", K::pattern, true},
    {"ilike", "ILIKE", K::pattern, true},
    {"match", "~", K::regex, true},
    {"imatch", "~*", K::regex, true},
    {"cs", "@>", K::compare, true},
    {"cd", "<@", K::compare, true},
    {"ov", "&&", K::compare, true},
    {"sl", "<<", K::compare, true},
    {"sr", ">>", K::compare, true},
    {"nxr", "&<", K::compare, true},
    {"nxl", "&>", K::compare, true},
    {"adj", "-|-", K::compare, true},
    {"isdistinct", "IS DISTINCT FROM", K::compare, false},
    {"in", "", K::in_list, false},
    {"is", "", K::is, false},
    {"fts", "to_tsquery", K::fts, false},
    {"plfts", "plainto_tsquery", K::fts, false},
    {"phfts", "phraseto_tsquery", K::fts, false},
    {"wfts", "websearch_to_tsquery", K::fts, false},
}};
}  // namespace

// The result points into a constant table, so plans may keep it.
const OperatorInfo* find_operator(std::string_view name) {
  for (const auto& o : kOperators)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace kavix::backend::rest
