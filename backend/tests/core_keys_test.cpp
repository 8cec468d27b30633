// The keys file: made once with owner-only access, kept across starts, and its keys valid tokens
// of the roles they stand for.
#include "core/ids.hpp"
#include "core/jwt.hpp"
#include "core/keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace kavix::backend;

namespace {
// The directory name joins the process id with the object's own address, so parallel test
// processes and two live objects in one process get different directories. The destructor removes
// the whole tree, also when a failed assertion ends the test early.
struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("kavix-keys-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Keeps just the nine permission bits and drops the file type. The struct starts zeroed, so a path
// that cannot be read gives mode 0 and fails the comparison with 0600.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST(Keys, AreMadeOnceReadableOnlyByTheOwnerAndKeptAcrossStarts) {
  TempDir dir;
  // The "sub" directory does not exist yet, so the first call has to create it before it can write
  // the file.
  const auto file = dir.path / "sub" / "keys.json";
  const Keys first = load_or_create_keys(file, "http://127.0.0.1:54321");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(first.jwt_secret.size(), 64u);  // 256 bits in hex

  const Keys again = load_or_create_keys(file, "http://127.0.0.1:54321");
  EXPECT_EQ(again.jwt_secret, first.jwt_secret);
  EXPECT_EQ(again.anon_key, first.anon_key);

  // Another port keeps the keys and follows the address.
  ::chmod(file.c_str(), 0644);
  // The mode was just loosened to 0644, so the 0600 expected below shows that this call tightens
  // it again.
  const Keys moved = load_or_create_keys(file, "http://127.0.0.1:54400");
  EXPECT_EQ(moved.service_key, first.service_key);
  std::ifstream in(file);
  EXPECT_EQ(Json::parse(in)["url"], "http://127.0.0.1:54400");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(Keys, AreTokensOfTheirRolesUnderTheSecretAndDifferEachTime) {
  const Keys a = make_keys(), b = make_keys();
  EXPECT_NE(a.jwt_secret, b.jwt_secret);
  const auto now = now_seconds();
  EXPECT_EQ(jwt::verify_with(a.jwt_secret, a.anon_key, now).role, Role::anon);
  EXPECT_EQ(jwt::verify_with(a.jwt_secret, a.service_key, now).role, Role::service_role);
  // Long-lived: still valid in five years.
  EXPECT_NO_THROW(jwt::verify_with(a.jwt_secret, a.anon_key, now + 5ll * 365 * 24 * 3600));
  EXPECT_THROW(jwt::verify_with(b.jwt_secret, a.anon_key, now), jwt::AuthError);
}

TEST(Keys, RefuseAFileThatIsNotAKeysFile) {
  TempDir dir;
  for (const char* text :
       {"not json", R"({"anon_key": "a"})", R"({"anon_key":"a","service_key":"s","jwt_secret":"short"})"}) {
    const auto file = dir.path / "keys.json";
    // The temporary stream truncates the file left by the previous pass and closes at the end of
    // the statement, so the text is on disk before the load.
    std::ofstream(file) << text;
    EXPECT_THROW(load_or_create_keys(file, "http://127.0.0.1:1"), std::runtime_error) << text;
  }
}
