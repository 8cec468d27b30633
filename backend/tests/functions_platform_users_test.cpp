// The account function's pure stages: reading the request, and the temporary passwords it makes;
// and the front door's refusal of tokens that still carry the mark of a temporary password.
#include "core/app.hpp"
#include "functions/platform_create_user.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

using namespace kavix::backend;
using namespace kavix::backend::functions::platform_users;

namespace {

// Checks three functions by calling them directly with in-memory values. The request parser
// answers with a variant that holds either the parsed request or the refusal text shown to the
// user, so the tests check which alternative came back before they read it. The password maker
// takes its source of random numbers as an argument, which lets a test swap in a seeded generator
// or a constant one. The last test builds token claims by hand and asks whether their bearer must
// change the password first.
const std::string kOrg = "0b7f6a1e-2c3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kRole = "1c8a7b2f-3d4e-4f60-9bac-1d2e3f4a5b6c";

// The name becomes the suffix of the gtest test name, so it must be unique in the list and hold
// only letters, digits or underscores.
struct Refused {
  const char* name;
  Json body;
  const char* reason;
};

class RefusedRequest : public ::testing::TestWithParam<Refused> {};

// The ASSERT ends the test when the body was accepted; without it std::get would throw on the
// wrong alternative and hide the cause.
TEST_P(RefusedRequest, GivesItsReason) {
  const auto r = parse_request(GetParam().body);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), GetParam().reason);
}

// Each body breaks one rule and satisfies the others, so the expected text points to a single
// check. For example "  A  " trims to one letter, below the minimum of two, while its email is
// valid.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedRequest,
    ::testing::Values(
        Refused{"NoName", {{"email", "a@b.cl"}}, "Escribe el nombre completo (al menos 2 caracteres)."},
        Refused{"OneLetterAfterTrim",
                {{"full_name", "  A  "}, {"email", "a@b.cl"}},
                "Escribe el nombre completo (al menos 2 caracteres)."},
        Refused{
            "NoPointAfterAt", {{"full_name", "Ana"}, {"email", "ana@local"}}, "El correo electrónico no es válido."},
        Refused{"SpaceInside", {{"full_name", "Ana"}, {"email", "a na@b.cl"}}, "El correo electrónico no es válido."},
        Refused{"TwoAts", {{"full_name", "Ana"}, {"email", "a@b@c.cl"}}, "El correo electrónico no es válido."},
        Refused{"RoleWithoutCompany",
                {{"full_name", "Ana"}, {"email", "a@b.cl"}, {"role_id", kRole}},
                "Indica la empresa y el rol, o ninguno de los dos."},
        Refused{"CompanyWithoutRole",
                {{"full_name", "Ana"}, {"email", "a@b.cl"}, {"org_id", kOrg}},
                "Indica la empresa y el rol, o ninguno de los dos."},
        Refused{"CompanyNotAnId",
                {{"full_name", "Ana"}, {"email", "a@b.cl"}, {"org_id", "x'; drop"}, {"role_id", kRole}},
                "La empresa o el rol no son válidos."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformCreateUser, TrimsAndLowersWhatItKeeps) {
  // Both fields arrive with outer spaces, and the address also with capitals. The name keeps its
  // case and its accented letter; only the address is lowered.
  const auto r = parse_request(
      {{"full_name", "  Ana Pérez "}, {"email", " Ana.Perez@Empresa.CL "}, {"org_id", kOrg}, {"role_id", kRole}});
  ASSERT_TRUE(std::holds_alternative<CreateRequest>(r));
  const auto& req = std::get<CreateRequest>(r);
  EXPECT_EQ(req.full_name, "Ana Pérez");
  EXPECT_EQ(req.email, "ana.perez@empresa.cl");
  EXPECT_EQ(req.org_id, kOrg);
  EXPECT_EQ(req.role_id, kRole);

  // Empty ids count as absent, so this body does not fall under the rule that company and role
  // come together.
  const auto alone = parse_request({{"full_name", "Ana"}, {"email", "a@b.cl"}, {"org_id", ""}, {"role_id", ""}});
  ASSERT_TRUE(std::holds_alternative<CreateRequest>(alone));
  EXPECT_FALSE(std::get<CreateRequest>(alone).org_id);
}

// Every password meets the sign-in password rule whatever the draws, even draws that always
// pick the same character.
TEST(PlatformCreateUser, TemporaryPasswordsMeetThePasswordRule) {
  // The fixed seed makes the draws repeat from run to run, so a failure can be reproduced.
  std::mt19937 gen(7);
  const std::function<std::uint32_t(std::uint32_t)> seeded = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(gen);
  };
  // A source receives n and must return a value from 0 to n - 1. This one and the next sit at the
  // two ends of that range, where an index slip or a missing character class would show.
  const std::function<std::uint32_t(std::uint32_t)> always_first = [](std::uint32_t) { return 0u; };
  const std::function<std::uint32_t(std::uint32_t)> always_last = [](std::uint32_t n) { return n - 1; };
  std::set<std::string> seen;
  // Pointers are used so that the loop can tell by address which source is in use.
  for (const auto* uniform : {&seeded, &always_first, &always_last}) {
    for (int i = 0; i < 200; ++i) {
      const std::string p = temp_password(*uniform);
      ASSERT_EQ(p.size(), 14u);
      // The lambda takes unsigned char because the cctype functions are undefined for negative
      // char values.
      EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](unsigned char ch) { return std::islower(ch); })) << p;
      EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](unsigned char ch) { return std::isupper(ch); })) << p;
      EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](unsigned char ch) { return std::isdigit(ch); })) << p;
      // These five characters are easily confused when a password is read aloud or copied by hand.
      EXPECT_EQ(p.find_first_of("0O1lI"), std::string::npos) << p;
      // A constant source offers no variety to count, so only the seeded passwords are collected.
      if (uniform == &seeded) seen.insert(p);
    }
  }
  EXPECT_EQ(seen.size(), 200u);
  // A requested length of 4 is raised to 10, the shortest password the function gives.
  EXPECT_EQ(temp_password(seeded, 4).size(), 10u);
}

// The mark counts only as the JSON boolean true: the string "true" does not hold a user back, and
// neither does a true mark on a service_role token.
TEST(PasswordChangeMark, OnlyASignedInUserMarkedTrueIsHeldBack) {
  struct Case {
    Role role;
    Json meta;
    bool held;
  };
  const Case cases[] = {
      {Role::authenticated, {{"must_change_password", true}}, true},
      {Role::authenticated, {{"must_change_password", false}}, false},
      {Role::authenticated, {{"must_change_password", "true"}}, false},
      {Role::authenticated, Json::object(), false},
      {Role::service_role, {{"must_change_password", true}}, false},
  };
  for (const auto& c : cases) {
    Claims claims;
    claims.role = c.role;
    claims.raw = {{"user_metadata", c.meta}};
    EXPECT_EQ(must_change_password(claims), c.held) << c.meta.dump();
  }
  // Here raw is left at its default, with no user_metadata to look up, and the answer must be
  // false rather than an exception.
  Claims no_meta;
  no_meta.role = Role::authenticated;
  EXPECT_FALSE(must_change_password(no_meta));
}

}  // namespace
