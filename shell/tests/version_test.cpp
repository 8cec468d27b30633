/*
 * Checks version comparison in two ways: offered strings against a fixed 1.4.2, and parsed
 * versions against each other.
 */
#include <gtest/gtest.h>

#include "base/version.hpp"

using namespace kavix;

TEST(ManifestVersion, OnlyANewerValidVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    bool newer;
  };
  // Parts compare as numbers, so 1.10.0 beats 1.4.2, while build metadata does not make
  // 1.4.2+build.7 newer.
  const Case cases[] = {
      {"1.4.3", true},        {"1.5.0", true},       {"2.0.0", true},   {"v1.4.3", true},
      {"1.4.2", false},       {"1.4.1", false},      {"0.9.9", false},  {"1.4.2+build.7", false},
      {"1.4.3-beta.1", true}, {"1.4.2-rc.1", false}, {"1.4", false},    {"1.4.2.1", false},
      {"01.4.3", false},      {"", false},           {"latest", false}, {"1.10.0", true},
  };
  for (auto& c : cases) EXPECT_EQ(is_newer_version(c.offered, "1.4.2"), c.newer) << c.offered;
}

TEST(ManifestVersion, PreReleasesOrderBeforeTheirRelease) {
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  // Comparing neighbours walks the whole chain; beta.2 before beta.11 fails if identifiers are
  // compared as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    // Ends the test before a failed parse could be dereferenced below.
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
}
