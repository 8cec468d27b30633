/*
 * Signs claims with a known secret and checks what verify_token reads or refuses, then what
 * check_join and check_admin ask on top. Each test starts from one valid set of claims and changes
 * what it is about, so the refusal can be traced to that change. Time is a constant passed in,
 * which makes the limits exact to the second.
 */
#include "token.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavix::media {
namespace {

using Json = nlohmann::json;
constexpr std::string_view kKey = "APIkey";
const std::string kSecret(64, 's');
constexpr std::int64_t kNow = 1'800'000'000;

// Valid at kNow: it began 10 seconds before and ends 600 seconds after.
Json claims() {
  return {{"iss", kKey},
          {"sub", "ana"},
          {"name", "Ana"},
          {"metadata", R"({"host":true})"},
          {"nbf", kNow - 10},
          {"exp", kNow + 600},
          {"video", {{"room", "sala"}, {"roomJoin", true}}}};
}

std::string sign(const Json& c, const std::string& secret = kSecret) { return sign_token(secret, c.dump()); }

TEST(Token, ReadsIdentityAndGrant) {
  Json c = claims();
  c["video"]["canPublish"] = false;
  c["video"]["roomAdmin"] = true;
  // The value of "n" is a number, not a string, so it is left out of the attributes and only "a"
  // remains.
  c["attributes"] = {{"a", "1"}, {"n", 2}};
  const Grant g = verify_token(kKey, kSecret, sign(c), kNow);
  EXPECT_EQ(g.identity, "ana");
  EXPECT_EQ(g.name, "Ana");
  EXPECT_EQ(g.metadata, R"({"host":true})");
  EXPECT_EQ(g.room, "sala");
  EXPECT_TRUE(g.room_join);
  EXPECT_TRUE(g.room_admin);
  EXPECT_FALSE(g.can_publish);
  // Not named in the grant: allowed.
  EXPECT_TRUE(g.can_subscribe);
  EXPECT_TRUE(g.can_publish_data);
  EXPECT_EQ(Json::parse(g.attributes_json), (Json{{"a", "1"}}));
  EXPECT_NO_THROW(check_join(g));
  EXPECT_NO_THROW(check_admin(g, "sala"));
}

struct Refusal {
  const char* name;
  std::string token;
  const char* message;
};

TEST(Token, RefusesWhatIsNotValid) {
  // Changes one claim and signs again, so the signature holds and the claim itself must be what is
  // refused. A null value removes the claim.
  auto with = [](const char* key, Json v) {
    Json c = claims();
    if (v.is_null())
      c.erase(key);
    else
      c[key] = v;
    return sign(c);
  };
  std::string tampered = sign(claims());
  // The third character of the claims part goes from J to K. That is still valid base64url, so the
  // text decodes and the signature check has to catch it.
  tampered[tampered.find('.') + 3] ^= 1;
  // Three parts with good claims and an empty signature: the algorithm in the header is the reason
  // for refusal.
  const std::string none = base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(claims().dump()) + ".";
  // The time cases sit on the limits: a token is already expired when now equals exp, and not yet
  // valid one second before nbf.
  const Refusal cases[] = {
      {"empty", "", "Falta el permiso de acceso"},
      {"two parts", "abc.def", "El permiso de acceso está mal formado"},
      {"not base64", "a$c.def.ghi", "El permiso de acceso está mal formado"},
      {"alg none", none, "El permiso de acceso no usa una firma admitida"},
      {"other secret", sign(claims(), std::string(64, 'x')), "La firma del permiso de acceso no es válida"},
      {"tampered claims", tampered, "La firma del permiso de acceso no es válida"},
      {"other issuer", with("iss", "otro"), "El permiso de acceso es de otro servidor de video"},
      {"no expiry", with("exp", nullptr), "El permiso de acceso no tiene caducidad"},
      {"expired", with("exp", kNow), "El permiso de acceso caducó"},
      {"not yet valid", with("nbf", kNow + 1), "El permiso de acceso todavía no es válido"},
      {"nbf not a number", with("nbf", "pronto"), "El permiso de acceso está mal formado"},
  };
  for (const auto& c : cases) {
    try {
      verify_token(kKey, kSecret, c.token, kNow);
      // Reached only when nothing was thrown, so a token accepted by mistake fails the test.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TokenError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(Token, JoinAndAdminNeedTheirGrant) {
  // Replaces the whole video grant, so a right that a case does not name is absent rather than
  // inherited from claims().
  auto grant = [](Json video, const char* sub = "ana") {
    Json c = claims();
    c["video"] = video;
    c["sub"] = sub;
    return verify_token(kKey, kSecret, sign(c), kNow);
  };
  // Each case lacks one of the three things joining needs and has the other two.
  const struct {
    const char* name;
    Grant g;
    const char* message;
  } joins[] = {
      {"no roomJoin", grant({{"room", "sala"}}), "El permiso de acceso no permite entrar a la sala"},
      {"no room", grant({{"roomJoin", true}}), "El permiso de acceso no nombra ninguna sala"},
      {"no identity", grant({{"room", "sala"}, {"roomJoin", true}}, ""), "El permiso de acceso no tiene identidad"},
  };
  for (const auto& c : joins) {
    try {
      check_join(c.g);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TokenError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  // Admin of another room: the right holds only for the room the token names.
  const Grant admin_elsewhere = grant({{"room", "otra"}, {"roomAdmin", true}});
  EXPECT_THROW(check_admin(admin_elsewhere, "sala"), TokenError);
  // The right room but no roomAdmin: being allowed to join does not give admin rights.
  const Grant member = grant({{"room", "sala"}, {"roomJoin", true}});
  EXPECT_THROW(check_admin(member, "sala"), TokenError);
}

}  // namespace
}  // namespace kavix::media
