/*
 * Checks signature verification against keys and signatures that a script produces with the real
 * minisign tool. The script runs once for the whole suite and fills a folder, which the tests only
 * read through the helpers and which is removed at the end. Broken signatures are made in memory
 * from a good one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "src/json_files.hpp"
#include "src/minisign.hpp"

using namespace kavix;
namespace fs = std::filesystem;

namespace {

// Key pairs and signatures made with Debian's minisign for this run.
class Minisign : public ::testing::Test {
 protected:
  // A script that exits with a nonzero status fails the suite here, with its command line as the
  // message.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("kavix-minisign-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string script = std::string(KAVIX_SHELL_TEST_DIR) + "/make-minisign-fixture.sh " + dir_.string();
    ASSERT_EQ(std::system(script.c_str()), 0) << script;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // The name must be one of the files made by the script, since the result is dereferenced
  // directly.
  static std::string text(const std::string& name) { return *read_text_file(dir_ / name); }
  static std::vector<std::uint8_t> bytes(const std::string& name) {
    std::string t = text(name);
    return {t.begin(), t.end()};
  }
  static MinisignKey key(const std::string& name) { return *parse_minisign_key_file(text(name)); }
  static fs::path dir_;
};
// A static data member that is not inline needs this one definition outside the class.
fs::path Minisign::dir_;

}  // namespace

TEST_F(Minisign, AcceptsThePackageSignedWithTheKey) {
  std::string error;
  EXPECT_TRUE(minisign_verify(key("good.pub"), bytes("package"), text("package.minisig"), error)) << error;
  EXPECT_TRUE(minisign_verify(key("good.pub"), bytes("package"), text("package.legacy.minisig"), error)) << error;
}

TEST_F(Minisign, RefusesOtherKeysAlteredPackagesAndBrokenSignatures) {
  std::string sig = text("package.minisig");
  std::string altered_comment = sig;
  // The search text is 18 characters long, so the character replaced is the first of the comment
  // itself. The leading newline matters: without it the search would stop inside "untrusted
  // comment: " on the first line, which the signature does not cover.
  altered_comment.replace(altered_comment.find("\ntrusted comment: ") + 18, 1, "X");
  std::string flipped = sig;
  // Change one base64 character inside the signature line.
  const auto line2 = flipped.find('\n') + 20;
  // The index is the twentieth character of the second line. The algorithm and key id take the
  // first 10 bytes, so the signature starts within the fourteenth character and this change falls
  // inside it. Choosing between A and B makes sure that the character really changes and stays
  // valid Base64.
  flipped[line2] = flipped[line2] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string pub;
    std::string package;
    std::string signature;
  };
  // The first five rows each spoil one part of a combination that otherwise verifies; the last two
  // pass text that holds no signature at all.
  const Case cases[] = {
      {"signed with another key", "good.pub", "package", text("package.other.minisig")},
      {"checked with another key", "other.pub", "package", sig},
      {"altered package", "good.pub", "package.altered", sig},
      {"altered trusted comment", "good.pub", "package", altered_comment},
      {"altered signature", "good.pub", "package", flipped},
      {"empty signature", "good.pub", "package", ""},
      {"not a signature", "good.pub", "package", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"},
  };
  for (auto& c : cases) {
    // A fresh string for each case, so a message left by an earlier one cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(minisign_verify(key(c.pub), bytes(c.package), c.signature, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST_F(Minisign, ConfiguredKeyIsBase64OfTheKeyFile) {
  std::string file = text("good.pub");
  auto from_file = parse_minisign_key_file(file);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(text("good.pub.b64").size(), 152u);
  // The configured form wraps the whole key file in Base64 once more, so both ways of reading must
  // give the same key and the same id.
  auto from_config = parse_minisign_key_config(text("good.pub.b64"));
  ASSERT_TRUE(from_config);
  EXPECT_EQ(from_config->key, from_file->key);
  EXPECT_EQ(from_config->id, from_file->id);
  for (const char* bad : {"", "!!!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(parse_minisign_key_config(bad)) << bad;
}
