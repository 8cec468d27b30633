// The test-only time limits: honoured only with the test switch, and only within their bounds.
#include "core/test_mode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mode = kavix::backend::test_mode;

namespace {

// The environment belongs to the whole process, so both variables are cleared after each test;
// otherwise a switch set in one test would change the next.
struct TestMode : ::testing::Test {
  void TearDown() override {
    unsetenv("KAVIX_TEST_FUNCTIONS");
    unsetenv("KAVIX_TEST_PROBE_SECONDS");
  }
};

TEST_F(TestMode, IgnoresTheSettingWithoutTheTestSwitch) {
  setenv("KAVIX_TEST_PROBE_SECONDS", "2", 1);
  EXPECT_FALSE(mode::on());
  EXPECT_EQ(mode::seconds("KAVIX_TEST_PROBE_SECONDS", 10, 1, 10), 10);
  // The switch needs the value "1"; "yes" leaves test mode off.
  setenv("KAVIX_TEST_FUNCTIONS", "yes", 1);
  EXPECT_FALSE(mode::on());
  EXPECT_EQ(mode::seconds("KAVIX_TEST_PROBE_SECONDS", 10, 1, 10), 10);
}

TEST_F(TestMode, TakesTheSettingInTestMode) {
  setenv("KAVIX_TEST_FUNCTIONS", "1", 1);
  EXPECT_TRUE(mode::on());
  // Test mode is on but the setting is unset, so the fallback applies.
  EXPECT_EQ(mode::seconds("KAVIX_TEST_PROBE_SECONDS", 10, 1, 10), 10);
  setenv("KAVIX_TEST_PROBE_SECONDS", "2", 1);
  EXPECT_EQ(mode::seconds("KAVIX_TEST_PROBE_SECONDS", 10, 1, 10), 2);
}

TEST_F(TestMode, KeepsTheFallbackForValuesOutsideTheBounds) {
  setenv("KAVIX_TEST_FUNCTIONS", "1", 1);
  // With bounds 1 to 10, 0 and 11 are the nearest values outside. "2s" and " 2" would pass as 2 in
  // a lenient number parser, and the last value does not fit in 32 bits.
  for (const char* bad : {"0", "11", "-1", "2s", "", " 2", "99999999999"}) {
    setenv("KAVIX_TEST_PROBE_SECONDS", bad, 1);
    EXPECT_EQ(mode::seconds("KAVIX_TEST_PROBE_SECONDS", 10, 1, 10), 10) << '"' << bad << '"';
  }
}

}  // namespace
