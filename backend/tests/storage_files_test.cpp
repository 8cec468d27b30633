/*
 * Runs the file store against a real temporary directory, so what is checked is what ends up on
 * disk. Each file is addressed by a bucket and a version, and `version_file` gives the tests its
 * path when they need to look at it, block it or make it old. Writes and duplicates create files,
 * `remove` deletes one, and `sweep` clears out old files that are missing from the list of live
 * versions. Every test builds its store inside its own `TempDir`, declared first so that it
 * outlives the store.
 */
#include "../src/storage/files.hpp"
#include "../src/storage/path.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace kavix::backend::storage;
using kavix::backend::new_uuid;
namespace fs = std::filesystem;

namespace {

// A fresh uuid in the name keeps tests that run at the same time apart, and the destructor clears
// the folder even when an assertion ends the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kavix-storage-" + new_uuid());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Counts regular files only, so empty folders left behind by a removal do not matter.
std::size_t files_under(const fs::path& p) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) ++n;
  return n;
}

// Sets the file's time back one hour, well beyond the ten minutes the sweep tests use as limit.
void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

}  // namespace

TEST(StorageFiles, WritesReadsDuplicatesAndRemoves) {
  TempDir dir;
  FileStore store(dir.path / "storage");
  const std::string v1 = new_uuid(), v2 = new_uuid();
  // The length is given because the text holds a NUL, at which a plain literal would be cut to
  // `a`. The line ending would show a file opened in text mode on a platform that translates it.
  const std::string bytes("a\0b\r\n", 5);
  store.write("avatars", v1, bytes);
  EXPECT_EQ(store.read("avatars", v1).value_or("?"), bytes);
  EXPECT_TRUE(fs::exists(version_file(store.root(), "avatars", v1)));

  // A duplicate outlives its source.
  store.duplicate("avatars", v1, "org-files", v2);
  store.remove("avatars", v1);
  EXPECT_FALSE(store.read("avatars", v1));
  EXPECT_EQ(store.read("org-files", v2).value_or("?"), bytes);

  store.remove("org-files", v2);
  store.remove("org-files", v2);  // already gone: not an error
  EXPECT_EQ(files_under(store.root()), 0u);
  EXPECT_NE(new_uuid(), new_uuid());
  EXPECT_TRUE(valid_version(new_uuid()));
}

TEST(StorageFiles, AFailedWriteLeavesNothing) {
  TempDir dir;
  FileStore store(dir.path / "storage");
  const std::string v = new_uuid();
  store.write("avatars", v, "first");
  // A write that cannot finish throws and leaves the file already there whole.
  fs::create_directories(version_file(store.root(), "avatars", v).parent_path() / (v + ".part"));
  // The folder made above takes the `.part` name, so the write fails before it touches the
  // finished file.
  EXPECT_THROW(store.write("avatars", v, "second"), std::runtime_error);
  EXPECT_EQ(store.read("avatars", v).value_or("?"), "first");
  // A malformed bucket or version is a different error from a failed write: `invalid_argument` is
  // not a `runtime_error`.
  EXPECT_THROW(store.write("../x", new_uuid(), "x"), std::invalid_argument);
  EXPECT_THROW(store.write("avatars", "../../etc", "x"), std::invalid_argument);
}

TEST(StorageFiles, SweepRemovesOnlyOldLeftovers) {
  TempDir dir;
  FileStore store(dir.path / "storage");
  const std::string kept = new_uuid(), orphan = new_uuid(), fresh = new_uuid();
  store.write("avatars", kept, "k");
  store.write("avatars", orphan, "o");
  store.write("avatars", fresh, "f");  // no row yet, but a write may still be committing
  const fs::path part = version_file(store.root(), "avatars", kept).parent_path() / "x.part";
  std::ofstream(part) << "half";
  const fs::path stranger = version_file(store.root(), "avatars", kept).parent_path() / "notes.txt";
  std::ofstream(stranger) << "not ours";
  for (const auto& p :
       {version_file(store.root(), "avatars", kept), version_file(store.root(), "avatars", orphan), part, stranger})
    age(p);

  const auto removed = store.sweep({{"avatars", kept}}, std::chrono::minutes(10));
  // The two are `orphan` and `x.part`. `kept` is old but live, `fresh` is not live but too young,
  // and `notes.txt` has a name the store does not use.
  EXPECT_EQ(removed, 2u);
  EXPECT_TRUE(store.read("avatars", kept));
  EXPECT_FALSE(store.read("avatars", orphan));
  EXPECT_TRUE(store.read("avatars", fresh));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(stranger));
  // The same version in another bucket is not the live one.
  store.write("org-files", kept, "k2");
  age(version_file(store.root(), "org-files", kept));
  EXPECT_EQ(store.sweep({{"avatars", kept}}, std::chrono::minutes(10)), 1u);
}
