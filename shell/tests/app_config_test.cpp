/*
 * Pins the values of the built application configuration and the form of the update key. The
 * configuration is built from an empty asset table, so nothing checked here depends on bundled
 * files.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "src/minisign.hpp"

using namespace kavix;

TEST(AppConfiguration, IdentityWindowAndPluginSections) {
  AssetDescriptor none({}, {}, {});
  const AppConfig c = build_app_configuration(none);
  EXPECT_EQ(c.identity.product_name, "KAVIX Vazedurur");
  EXPECT_EQ(c.identity.identifier, "com.kavix.vazedurur");
  EXPECT_EQ(c.identity.version, (SemVer{1, 4, 2, {}}));
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "KAVIX Vazedurur");
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(1024, 680));
  // The four bytes are copied into a vector so that their values are compared, not the array's
  // address.
  EXPECT_EQ(std::vector<int>(c.window.background, c.window.background + 4), (std::vector<int>{0x0F, 0x2A, 0x2E, 0xFF}));
  EXPECT_EQ(c.plugins.size(), 2u);
  EXPECT_EQ(c.plugins["deep-link"]["desktop"]["schemes"], Json::array({"kavix"}));
  // Only the scheme and the end of the path are fixed; the host between them may change without
  // failing the test.
  EXPECT_TRUE(c.plugins["updater"]["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(c.plugins["updater"]["endpoints"][0].get<std::string>().ends_with("/updates/latest.json"));
  EXPECT_EQ(c.plugins["updater"]["windows"]["installMode"], "passive");
  EXPECT_EQ(c.acl->size(), 142u);
  EXPECT_EQ(c.csp.size(), 8u);
}

TEST(AppConfiguration, UpdateKeyIsAMinisignPublicKeyFile) {
  const std::string pub = kUpdatePublicKey;
  // 152 Base64 characters hold at most 152 / 4 * 3 = 114 bytes.
  EXPECT_EQ(pub.size(), 152u);
  auto text = base64_decode(pub);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("untrusted comment: "));
  EXPECT_TRUE(parse_minisign_key_config(pub));
}
