// The backend's own cluster starts from a checkout in a folder only its owner may enter, without
// opening that folder up; the private folder it may use elsewhere is refused when taken by another.
#include "core/cluster.hpp"
#include "core/db.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace kavix::backend;
namespace fs = std::filesystem;

namespace {
// A folder like `mktemp -d` makes: 0700, its owner's only.
struct PrivateDir {
  fs::path path;
  PrivateDir() {
    std::string tmpl = (fs::temp_directory_path() / "kavix-cluster-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~PrivateDir() { fs::remove_all(path); }
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

unsigned owner_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_uid;
}

std::string query_one(const Cluster& cluster, const std::string& sql) {
  db::Connection c(cluster.conninfo());
  return c.exec(sql).get(0, 0);
}
}  // namespace

TEST(Cluster, StartsFromAFolderOnlyItsOwnerMayEnterAndLeavesItClosed) {
  PrivateDir checkout;
  const fs::path data = checkout.path / "clone" / ".local" / "test-run";
  fs::path home;
  {
    Cluster cluster(data);
    EXPECT_TRUE(cluster.start());  // made now
    home = cluster.home();
    EXPECT_EQ(query_one(cluster, "select 1"), "1");
    db::Connection(cluster.conninfo()).exec("create table kept (x int)");
    cluster.stop();
  }
  EXPECT_EQ(mode_of(checkout.path), 0700u);
  if (::geteuid() == 0) {
    // The database's user cannot pass the 0700 folder: its files are in its own private folder.
    const passwd* pg = ::getpwnam("postgres");
    ASSERT_NE(pg, nullptr);
    EXPECT_EQ(home, outside_home(data));
    EXPECT_EQ(owner_of(home), pg->pw_uid);
    EXPECT_EQ(mode_of(home), 0700u);
    EXPECT_EQ(owner_of(checkout.path), 0u);
  } else {
    EXPECT_EQ(home, fs::absolute(data));
  }

  {
    Cluster again(data);
    EXPECT_FALSE(again.start());  // the same cluster, its data kept
    EXPECT_EQ(query_one(again, "select count(*) from kept"), "0");
    again.stop();
  }

  // A data folder made anew gets a new cluster, wherever the old one's files were.
  fs::remove_all(data);
  {
    Cluster fresh(data);
    EXPECT_TRUE(fresh.start());
    EXPECT_EQ(query_one(fresh, "select to_regclass('kept') is null"), "t");
    fresh.stop();
  }
  if (home != fs::absolute(data)) fs::remove_all(home);
}

TEST(Cluster, PrivateFolderIsRefusedWhenSomeoneElseCouldEnterItOrItIsALink) {
  PrivateDir base;
  const unsigned me = ::geteuid(), my_group = ::getegid();

  const fs::path fresh = base.path / "fresh";
  EXPECT_TRUE(ensure_private_folder(fresh, me, my_group));
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_FALSE(ensure_private_folder(fresh, me, my_group));  // already there and sound

  const fs::path open = base.path / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  const fs::path link = base.path / "link";
  fs::create_directory_symlink(fresh, link);
  const fs::path file = base.path / "file";
  std::ofstream(file) << "x";

  for (const auto& bad : {open, link, file}) {
    try {
      ensure_private_folder(bad, me, my_group);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("no es una carpeta privada"), std::string::npos) << e.what();
    }
  }
  // Owned by another user.
  try {
    ensure_private_folder(fresh, me + 1, my_group);
    ADD_FAILURE() << "a folder of another owner was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no es una carpeta privada"), std::string::npos) << e.what();
  }
}

TEST(Cluster, OutsideFolderIsNamedByTheDataFolderPath) {
  EXPECT_EQ(outside_home("/a/b/.local", "/var/tmp"), outside_home("/a/b/./.local", "/var/tmp"));
  EXPECT_NE(outside_home("/a/b/.local", "/var/tmp"), outside_home("/a/c/.local", "/var/tmp"));
  EXPECT_EQ(outside_home("/a/b/.local", "/var/tmp").parent_path(), fs::path("/var/tmp"));
  EXPECT_EQ(outside_home("/a/b/.local", "/var/tmp").filename().string().size(),
            std::string("kavix-backend-").size() + 16);
}
