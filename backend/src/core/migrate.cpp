/*
 * Brings a database up to date from a folder of SQL files, keeping the names of applied files in a
 * table it creates first. Each file is looked up, run and recorded in one transaction, so a
 * failure undoes that file while the earlier ones stay applied.
 */
#include "migrate.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kavix::backend {

namespace fs = std::filesystem;

std::vector<fs::path> migration_files(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    // Ten characters is the shortest name that fits, as in `0001_a.sql`; it also keeps the reads
    // of the first five in range.
    if (!e.is_regular_file() || name.size() < 10 || e.path().extension() != ".sql") continue;
    if (!std::all_of(name.begin(), name.begin() + 4, [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (name[4] != '_') continue;
    out.push_back(e.path());
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return out;
}

int migrate(db::Connection& c, const fs::path& dir) {
  c.exec_script(
      "create schema if not exists kavix_meta;"
      "revoke all on schema kavix_meta from public;"
      "create table if not exists kavix_meta.migrations (name text primary key, "
      "applied_at timestamptz not null default now())");
  int ran = 0;
  for (const auto& file : migration_files(dir)) {
    const auto name = file.filename().string();
    try {
      db::Transaction tx(c);
      // One backend at a time migrates the same database.
      c.exec("select pg_advisory_xact_lock(7346219)");
      // Asked only once the lock is held, so two backends cannot both find the name missing and
      // run the file.
      if (c.exec("select 1 from kavix_meta.migrations where name = $1", {name}).rows() == 0) {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        c.exec_script(ss.str());
        c.exec("insert into kavix_meta.migrations (name) values ($1)", {name});
        ++ran;
      }
      tx.commit();
    } catch (const db::Error& e) {
      // The SQLSTATE is kept, and the message gains the name of the file that failed.
      throw db::Error(e.sqlstate, name + ": " + e.message, e.detail, e.hint);
    }
  }
  return ran;
}

}  // namespace kavix::backend
