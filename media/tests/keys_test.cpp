/*
 * Checks that the media key file is made with owner-only access, that later starts reuse its keys,
 * and that an unfit secret in it is refused.
 */
#include "keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace kavix::media {
namespace {

TEST(MediaKeys, MadeOnceOwnerOnlyAndKept) {
  // The random suffix gives each run its own directory, so there is no earlier file to find.
  const auto dir = std::filesystem::temp_directory_path() / ("kavix-media-keys-" + random_hex(6));
  const auto file = dir / "media-keys.json";
  const auto first = load_or_create_keys(file, "ws://127.0.0.1:1");
  EXPECT_EQ(first.api_key.rfind("API", 0), 0u);
  EXPECT_EQ(first.api_secret.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // A later start keeps the keys and records its own address.
  const auto again = load_or_create_keys(file, "ws://127.0.0.1:2");
  EXPECT_EQ(again.api_key, first.api_key);
  EXPECT_EQ(again.api_secret, first.api_secret);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("ws://127.0.0.1:2"), std::string::npos);

  // The temporary stream closes at the end of this statement, so the text is on file before the
  // next load reads it.
  std::ofstream(file) << R"({"api_key":"API1","api_secret":"short"})";
  EXPECT_THROW(load_or_create_keys(file, "ws://127.0.0.1:2"), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavix::media
