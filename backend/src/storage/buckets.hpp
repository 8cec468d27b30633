// Bucket settings as the handlers check them: whether a bucket exists, its size limit and its
// allowed types.
#pragma once

#include "../core/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavix::backend::storage {

struct Bucket {
  std::string id;
  bool is_public = false;
  std::optional<long long> size_limit;
  std::vector<std::string> allowed;
};

std::optional<Bucket> load_bucket(db::Transaction& tx, const std::string& id);
Bucket require_bucket(db::Transaction& tx, const std::string& id);
// Throws the storage error (413, 415) for an object the bucket does not take.
void check_limits(const Bucket& b, std::uint64_t size, const std::string& type);

}  // namespace kavix::backend::storage
