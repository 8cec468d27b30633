// Schema migrations: the files of the migrations folder, applied in name order, each once.
#pragma once

#include "db.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kavix::backend {

// Files named NNNN_name.sql, in order; anything else in the folder is ignored.
std::vector<std::filesystem::path> migration_files(const std::filesystem::path& dir);

// Applies what is not yet recorded, each file in its own transaction. Returns how many ran.
int migrate(db::Connection& c, const std::filesystem::path& dir);

}  // namespace kavix::backend
