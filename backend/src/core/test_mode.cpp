/*
 * Reads the test switch and the shortened time limits from the environment at each call.
 */
#include "test_mode.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kavix::backend::test_mode {

bool on() {
  const char* v = std::getenv("KAVIX_TEST_FUNCTIONS");
  return v && std::string_view(v) == "1";
}

int seconds(const char* name, int fallback, int low, int high) {
  if (!on()) return fallback;
  const char* v = std::getenv(name);
  if (!v) return fallback;
  const std::string_view text(v);
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be a number, so "30s" gives the fallback; a value out of range does too,
  // rather than being clamped.
  if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high) return fallback;
  return n;
}

}  // namespace kavix::backend::test_mode
