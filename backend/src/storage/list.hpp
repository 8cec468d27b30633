// The query behind a listing: one level of names below a prefix, folders folded into one entry,
// sorted by a column from a fixed set, filtered by a name prefix, one page at a time. Run it in the
// caller's transaction: row-level security decides which objects (and so which folders) show.
#pragma once

#include "../core/db.hpp"
#include "../core/http.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace kavix::backend::storage {

struct BadList : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ListQuery {
  std::string sql;                // one row, one column: the JSON array of entries
  std::vector<db::Param> params;  // bucket, prefix, search, limit, offset
};

inline constexpr long kListDefaultLimit = 100;
inline constexpr long kListMaxLimit = 1000;

// Builds the listing of `bucket` for the request body {prefix, limit, offset, sortBy: {column,
// order}, search}. Throws BadList with a message for the client when a field is of the wrong kind
// or names a column or order outside the fixed set.
ListQuery build_list(const std::string& bucket, const Json& body);

}  // namespace kavix::backend::storage
