/*
 * Checks when environment values may replace the built-in update endpoint and key: both the build
 * option and the runtime switch must be on. The lookup is passed in as a function, so the process
 * environment need not be changed.
 */
#include <gtest/gtest.h>

#include <map>

#include "build_options.hpp"
#include "src/update_settings.hpp"

using namespace kavix;

TEST(UpdateSettings, TestServerOnlyInATestBuildUnderTheTestSwitch) {
  const std::map<std::string, std::string> vars = {{"KAVIX_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:9/latest.json"},
                                                   {"KAVIX_TEST_UPDATE_PUBKEY", "dGVzdA=="},
                                                   {"KAVIX_TEST_UPDATE_CA", "/tmp/ca.pem"}};
  // Returns null for an unset name, as getenv does. The pointers stay valid because the map is
  // constant and outlives the calls.
  const Environment env = [&](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  // All three variables are set here, yet with the switch off none may take effect.
  const auto plain = update_settings("https://kavix.example/updates/latest.json", "S0VZ", false, env);
  EXPECT_EQ(plain.endpoint, "https://kavix.example/updates/latest.json");
  EXPECT_EQ(plain.pubkey, "S0VZ");
  EXPECT_EQ(plain.ca_file, "");
  const auto under_switch = update_settings("https://kavix.example/updates/latest.json", "S0VZ", true, env);
  // One build runs just one branch, so covering both takes two builds.
  if (KAVIX_SHELL_TEST_SETTINGS) {
    EXPECT_EQ(under_switch.endpoint, "https://127.0.0.1:9/latest.json");
    EXPECT_EQ(under_switch.pubkey, "dGVzdA==");
    EXPECT_EQ(under_switch.ca_file, "/tmp/ca.pem");
  } else {
    EXPECT_EQ(under_switch.endpoint, plain.endpoint);
    EXPECT_EQ(under_switch.pubkey, plain.pubkey);
    EXPECT_EQ(under_switch.ca_file, "");
  }
  // Nothing in the environment: the built-in values.
  const auto none =
      update_settings("https://kavix.example/u.json", "S0VZ", true, [](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(none.endpoint, "https://kavix.example/u.json");
  EXPECT_EQ(none.pubkey, "S0VZ");
}
