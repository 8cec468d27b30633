/*
 * Checks the steps that turn a name from a request into something usable as an object name, a path
 * on disk or a download header. A raw name is first decoded by `percent_decode` and then judged by
 * `normalise_name`, which returns it unchanged or refuses it. The path on disk is built from the
 * bucket and the version alone, so the object's name has no part in it.
 */
#include "../src/storage/path.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend::storage;

TEST(StoragePath, AcceptsOrdinaryNames) {
  const char* names[] = {
      "a.png",
      "2b7c1f0e-9f1d-4c1e-8a55-1f6a1b0c3d4e/5d0c.png",
      "carpeta/sub carpeta/informe final.pdf",
      "año/niño ñ.txt",
      "a..b/c.d",
      "...hidden",  // dots inside a segment are fine, only "." and ".." are not
      ".env",
      "x?y#z",
  };
  for (const char* n : names) {
    auto got = normalise_name(n);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, n);
  }
}

TEST(StoragePath, RefusesEveryEscapeAttempt) {
  // Held as `std::string` so that the entry with a NUL keeps its full three bytes. The last entry
  // is one byte over the limit.
  const std::string cases[] = {
      "",
      "/etc/passwd",
      "../x",
      "a/../../x",
      "a/..",
      "..",
      ".",
      "./a",
      "a/./b",
      "a//b",
      "a/",
      "//a",
      "a\\..\\b",
      "..\\x",
      std::string("a\0b", 3),
      "a\nb",
      "a\rb",
      "a\x7f",
      "\xc0\xaf..",    // overlong '/'
      "\xe0\x80\xaf",  // overlong '/' in three bytes
      "\xed\xa0\x80",  // a surrogate
      "\xff",
      "\xc3",  // truncated sequence
      std::string(kMaxNameBytes + 1, 'a'),
  };
  for (const auto& n : cases) EXPECT_FALSE(normalise_name(n)) << "accepted: " << n;
}

TEST(StoragePath, DecodingComesBeforeTheCheck) {
  struct Case {
    const char* raw;
    bool ok;
  };
  // `a%2F..%2Fb` has no slash until it is decoded to `a/../b`, so a check on the raw text would
  // let it through.
  const Case cases[] = {
      {"a%20b.png", true}, {"%C3%B1.txt", true}, {"%2e%2e/x", false},        {"a%2F..%2Fb", false}, {"a%2f%2fb", false},
      {"%00", false},      {"a%5c..", false},    {"%2Fetc%2Fpasswd", false}, {"a+b", true},
  };
  for (const auto& c : cases) {
    auto decoded = percent_decode(c.raw);
    // Decoding must succeed even for `%00`, which shows that the refusal comes from the name check
    // and not from the decoder.
    ASSERT_TRUE(decoded) << c.raw;
    EXPECT_EQ(normalise_name(*decoded).has_value(), c.ok) << c.raw;
  }
  // A plus sign stays a plus: this is path decoding, not form decoding, where it would mean a
  // space.
  EXPECT_EQ(*percent_decode("a+b%2B"), "a+b+");
  for (const char* broken : {"%", "%4", "%zz", "a%g1"}) EXPECT_FALSE(percent_decode(broken)) << broken;
}

TEST(StoragePath, VersionFilesStayInTheBucketFolder) {
  const std::filesystem::path root = "/data/storage";
  // The first two characters of the version name a subfolder, here `5d`, which spreads a bucket's
  // files over many folders.
  EXPECT_EQ(version_file(root, "avatars", "5d0c2a1e-0000-4000-8000-00000000abcd"),
            "/data/storage/avatars/5d/5d0c2a1e-0000-4000-8000-00000000abcd");
  // Upper case is refused in both parts, and a version one character short is refused too. The
  // version with `../` has the length of a uuid, so a check on length alone would accept it.
  const std::pair<const char*, const char*> bad[] = {
      {"..", "5d0c2a1e-0000-4000-8000-00000000abcd"},      {"avatars/../x", "5d0c2a1e-0000-4000-8000-00000000abcd"},
      {".hidden", "5d0c2a1e-0000-4000-8000-00000000abcd"}, {"Avatars", "5d0c2a1e-0000-4000-8000-00000000abcd"},
      {"avatars", "../../../../etc/passwd00000000000000"}, {"avatars", "5D0C2A1E-0000-4000-8000-00000000ABCD"},
      {"avatars", "5d0c2a1e-0000-4000-8000-00000000abc"},
  };
  for (const auto& [bucket, version] : bad)
    EXPECT_THROW(version_file(root, bucket, version), std::invalid_argument) << bucket << " " << version;
}

TEST(StoragePath, AttachmentNamesCannotBreakTheHeader) {
  EXPECT_EQ(attachment_disposition("informe.pdf"),
            "attachment; filename=\"informe.pdf\"; filename*=UTF-8''informe.pdf");
  // `ñ` is two bytes in UTF-8, so the plain name gets two underscores, while `filename*` keeps the
  // real name as `%C3%B1`.
  EXPECT_EQ(attachment_disposition("año 1.txt"),
            "attachment; filename=\"a__o 1.txt\"; filename*=UTF-8''a%C3%B1o%201.txt");
  // The quote would end the file name early, and the line break would start a header of its own.
  const std::string evil = attachment_disposition("x\"; filename=evil.exe\r\nSet-Cookie: a=b");
  EXPECT_EQ(evil.find('\r'), std::string::npos);
  EXPECT_EQ(evil.find('\n'), std::string::npos);
  EXPECT_EQ(evil.find("\"; filename=evil"), std::string::npos);
  EXPECT_EQ(base_name("a/b/c.png"), "c.png");
  EXPECT_EQ(base_name("c.png"), "c.png");
}
