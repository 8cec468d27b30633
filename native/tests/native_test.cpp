/*
 * Checks the helpers against fixed vectors and on real files. The file tests each work in a random
 * folder that removes itself, so they do not disturb one another. Where a message is meant for the
 * user, its exact text is compared, not just the exception's type.
 */
#include "native/base64url.hpp"
#include "native/command_line.hpp"
#include "native/digest.hpp"
#include "native/files.hpp"
#include "native/hex.hpp"
#include "native/keys_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace kavix::native {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The destructor also runs when an ASSERT returns early, so the folder goes even after a failed
// test. Six random bytes give 12 hex digits in its name.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kavix-native-" + random_hex(6));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Hex, WritesEveryByteAsTwoLowercaseDigits) {
  // The length is given because the first byte is zero, where a plain C string would end.
  EXPECT_EQ(hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex(""), "");
  const auto a = random_hex(16), b = random_hex(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Base64url, MatchesTheStandardVectorsInTheUrlAlphabet) {
  // RFC 4648's vectors, without padding, and the two characters where the alphabets differ.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  // Each pair is checked both ways. The last one splits 0xfb 0xff into 62, 63 and, after padding
  // with zeros, 60, hence `-`, `_` and `8`.
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64url_encode(bytes), text) << text;
    EXPECT_EQ(base64url_decode(text), bytes) << text;
  }
  for (const std::string bad : {"ab+/", "abcde", "Zm9v!"})
    EXPECT_THROW(base64url_decode(bad), std::invalid_argument) << bad;
}

TEST(Digest, MatchesPublishedVectors) {
  // RFC 4231, test case 2.
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  // A matching beginning is not enough when the sizes differ.
  EXPECT_FALSE(same_secret("abc", "abcd"));
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  const auto target = dir.path / "sub" / "data.bin";
  const auto temp = dir.path / "sub" / "data.part";
  {
    AtomicFile f(target, temp);
    f.write("first");
    f.commit();
  }
  EXPECT_EQ(slurp(target), "first");
  EXPECT_FALSE(fs::exists(temp));
  {
    // Destroyed at the end of this block without a commit, so the temporary file must go and the
    // target must keep "first".
    AtomicFile f(target, temp);
    f.write("second, never committed");
    EXPECT_TRUE(fs::exists(temp));
  }
  EXPECT_EQ(slurp(target), "first");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(AtomicFile, WritePrivateIsOwnerOnlyAndReplacesAStaleTemporaryFile) {
  TempDir dir;
  const auto file = dir.path / "keys.json";
  // The unnamed stream closes at the end of the statement, so the text is on file before
  // `write_private` starts. The name must match the suffix used there.
  std::ofstream(file.string() + ".tmp") << "left over by a crash";
  write_private(file, "secret");
  EXPECT_EQ(slurp(file), "secret");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(KeysFile, ReadsWritesAndRefusesWithTheFileNamed) {
  TempDir dir;
  const auto file = dir.path / "keys.json";
  // Without a file the callback must not run at all; the result is simply false.
  EXPECT_FALSE(read_keys_file(file, [](const nlohmann::json&) { FAIL() << "no file, nothing to read"; }));
  write_keys_file(file, {{"secret", "abc"}});
  ::chmod(file.c_str(), 0644);
  std::string secret;
  // The mode was widened to 0644 just before, so the 0600 checked below can come only from this
  // read.
  EXPECT_TRUE(read_keys_file(file, [&](const nlohmann::json& doc) { secret = doc.at("secret").get<std::string>(); }));
  EXPECT_EQ(secret, "abc");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "made owner-only again";

  const auto refused = "the keys file " + file.string() + " is not valid";
  const auto missing_field = [](const nlohmann::json& doc) { doc.at("missing"); };
  // One text for each way to fail: no JSON, JSON that is not an object, and a good object whose
  // field the callback does not find.
  for (const std::string text : {"not json", "[1, 2]", R"({"secret": "abc"})"}) {
    std::ofstream(file) << text;
    try {
      read_keys_file(file, missing_field);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), refused) << text;
    }
  }
}

TEST(CommandLine, AppliesOptionsInOrderAndRefusesWithAMessage) {
  std::vector<std::string> seen;
  const Options options{
      {"--name", {true, [&](const std::string& v) { seen.push_back("name=" + v); }}},
      {"--flag", {false, [&](const std::string&) { seen.push_back("flag"); }}},
  };
  // The second `--name` takes "--flag" as its value, so the flag's handler runs once, not twice.
  parse_options({"--flag", "--name", "a", "--name", "--flag"}, options);
  EXPECT_EQ(seen, (std::vector<std::string>{"flag", "name=a", "name=--flag"}));

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In the second case `--flag` is applied before the missing value is noticed; options ahead of
  // an error have already taken effect.
  for (const auto& c : std::vector<Case>{{{"--other"}, "opción desconocida: --other"},
                                         {{"--flag", "--name"}, "falta el valor de --name"}}) {
    try {
      parse_options(c.args, options);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(port_number("--port", "65535"), 65535);
  // Zero and 65536 lie just outside the range, "12a" has text after the number, the empty text has
  // no number, and "-1" parses but is too low.
  for (const std::string bad : {"0", "65536", "12a", "", "-1"}) {
    EXPECT_THROW(port_number("--port", bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace kavix::native
