// The demo data of a new database: accounts from users.json, then the SQL files of the seed folder.
#pragma once

#include "../core/app.hpp"

#include <filesystem>

namespace kavix::backend::seed {
void load(App& app, const std::filesystem::path& dir);
}
