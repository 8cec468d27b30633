#include "../src/core/jwt.hpp"
#include "../src/storage/token.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::storage;

namespace {
const std::string kSecret = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'800'000'000;
}  // namespace

TEST(StorageToken, ValidForItsObjectUntilExpiry) {
  auto t = object_token(kSecret, "avatars", "u1/a b.png", 60, kNow);
  EXPECT_NO_THROW(check_object_token(kSecret, t, "avatars", "u1/a b.png", kNow));
  EXPECT_NO_THROW(check_object_token(kSecret, t, "avatars", "u1/a b.png", kNow + 59));
}

TEST(StorageToken, RefusedCases) {
  auto t = object_token(kSecret, "avatars", "u1/a.png", 60, kNow);
  auto flipped = t;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  // A payload naming another object, signed with the right header but the wrong secret.
  auto forged = object_token("another-secret-another-secret-00", "avatars", "u1/a.png", 60, kNow);
  // An access token is not a link to an object.
  auto access = jwt::sign_with(kSecret, {{"role", "authenticated"}, {"sub", "u1"}, {"exp", kNow + 60}});
  struct Case {
    std::string token, bucket, name;
    std::int64_t now;
    bool expired;
  };
  const Case cases[] = {
      {t, "avatars", "u1/a.png", kNow + 60, true},
      {t, "avatars", "u1/a.png", kNow + 3600, true},
      {t, "avatars", "u1/b.png", kNow, false},
      {t, "avatars", "u1/a.png/x", kNow, false},
      {t, "avatars", "u1", kNow, false},
      {t, "org-files", "u1/a.png", kNow, false},
      {flipped, "avatars", "u1/a.png", kNow, false},
      {forged, "avatars", "u1/a.png", kNow, false},
      {access, "avatars", "u1/a.png", kNow, false},
      {"", "avatars", "u1/a.png", kNow, false},
      {"a.b", "avatars", "u1/a.png", kNow, false},
  };
  for (const auto& c : cases) {
    try {
      check_object_token(kSecret, c.token, c.bucket, c.name, c.now);
      ADD_FAILURE() << "accepted " << c.bucket << "/" << c.name << " at " << c.now;
    } catch (const TokenError& e) {
      EXPECT_EQ(e.expired, c.expired) << c.bucket << "/" << c.name << ": " << e.what();
    }
  }
}

TEST(StorageToken, BucketAndNameBoundaryIsExact) {
  // "a/b" + "c" and "a" + "b/c" name different objects and must not share a token.
  auto t = object_token(kSecret, "a", "b/c", 60, kNow);
  EXPECT_NO_THROW(check_object_token(kSecret, t, "a", "b/c", kNow));
  EXPECT_THROW(check_object_token(kSecret, t, "a/b", "c", kNow), TokenError);
}

// An upload link writes one object as the user who asked for it; it is no download link, no
// access token, and a download link is no upload link.
TEST(StorageToken, UploadLinksAreTheirOwnKind) {
  auto up = upload_token(kSecret, "org-files", "o1/f1", "u1", false, kUploadLinkSeconds, kNow);
  auto grant = check_upload_token(kSecret, up, "org-files", "o1/f1", kNow + kUploadLinkSeconds - 1);
  EXPECT_EQ(grant.owner, "u1");
  EXPECT_FALSE(grant.upsert);
  EXPECT_TRUE(check_upload_token(kSecret, upload_token(kSecret, "b", "n", "", true, 60, kNow), "b", "n", kNow).upsert);

  EXPECT_THROW(check_object_token(kSecret, up, "org-files", "o1/f1", kNow), TokenError);
  auto down = object_token(kSecret, "org-files", "o1/f1", 60, kNow);
  EXPECT_THROW(check_upload_token(kSecret, down, "org-files", "o1/f1", kNow), TokenError);
  EXPECT_THROW(check_upload_token(kSecret, up, "org-files", "o1/f2", kNow), TokenError);
  EXPECT_THROW(check_upload_token(kSecret, up, "org-files", "o1/f1", kNow + kUploadLinkSeconds), TokenError);
  // The owner rides in its own claim: the link does not pass for the user's access token.
  auto claims = jwt::verify_with(kSecret, up, kNow);
  EXPECT_EQ(claims.role, Role::anon);
  EXPECT_FALSE(claims.sub);
}

// A download link names who made it, so its use can be checked against that user's access now;
// the signer rides in its own claim, so the link does not pass for the user's access token.
TEST(StorageToken, DownloadLinksCarryTheirSigner) {
  auto mine = object_token(kSecret, "org-files", "o1/f1", 60, kNow, "u1");
  EXPECT_EQ(check_object_token(kSecret, mine, "org-files", "o1/f1", kNow), "u1");
  EXPECT_EQ(
      check_object_token(kSecret, object_token(kSecret, "org-files", "o1/f1", 60, kNow), "org-files", "o1/f1", kNow),
      "");
  auto claims = jwt::verify_with(kSecret, mine, kNow);
  EXPECT_EQ(claims.role, Role::anon);
  EXPECT_FALSE(claims.sub);
  // A signer claim that names nobody is no link.
  auto blank = jwt::sign_with(
      kSecret, {{"bucket", "org-files"}, {"name", "o1/f1"}, {"signer", ""}, {"role", "anon"}, {"exp", kNow + 60}});
  auto numeric = jwt::sign_with(
      kSecret, {{"bucket", "org-files"}, {"name", "o1/f1"}, {"signer", 7}, {"role", "anon"}, {"exp", kNow + 60}});
  for (const auto& t : {blank, numeric})
    EXPECT_THROW(check_object_token(kSecret, t, "org-files", "o1/f1", kNow), TokenError);
}
