/*
 * Fills a database with demo accounts and rows; a missing folder or users.json is simply passed
 * over. Accounts are made first, through the auth service, so they exist by the time the scripts
 * run.
 */
#include "seed.hpp"

#include "../auth/auth.hpp"
#include "../core/db.hpp"
#include "../core/log.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kavix::backend::seed {

namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

void load(App& app, const fs::path& dir) {
  if (!fs::is_directory(dir)) return;
  const auto users = dir / "users.json";
  int made = 0;
  if (fs::exists(users)) {
    for (const auto& u : Json::parse(read_all(users))) {
      auth::create_user(app, u.at("email").get<std::string>(), u.at("password").get<std::string>(),
                        u.value("user_metadata", Json::object()));
      ++made;
    }
  }
  std::vector<fs::path> scripts;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".sql") scripts.push_back(e.path());
  }
  // directory_iterator gives no fixed order, so the names decide it, compared as text: 10.sql runs
  // before 2.sql.
  std::sort(scripts.begin(), scripts.end());
  auto lease = app.pool->lease();
  for (const auto& s : scripts) {
    try {
      // One transaction per file: a failing script is undone, those before it stay and the rest do
      // not run.
      db::Transaction tx(*lease);
      lease->exec_script(read_all(s));
      tx.commit();
    } catch (const db::Error& e) {
      throw db::Error(e.sqlstate, s.filename().string() + ": " + e.message, e.detail, e.hint);
    }
  }
  log::line("", "demo data loaded (" + std::to_string(made) + " accounts)");
}

}  // namespace kavix::backend::seed
