/*
 * Checks idle time in two parts: the difference of two 32-bit tick counts, and its text in
 * seconds, or null when unknown.
 */
#include <gtest/gtest.h>

#include "src/idle.hpp"

using namespace kavix;

TEST(IdleSeconds, TickDifferenceSurvivesTheWrap) {
  EXPECT_EQ(elapsed_ticks(10'000, 2'000), 8'000u);
  // 0xFFFFFF00 lies 256 below the wrap, and 256 + 500 = 756.
  EXPECT_EQ(elapsed_ticks(500, 0xFFFFFF00u), 756u);  // the counter wrapped after the last input
  EXPECT_EQ(elapsed_ticks(7, 7), 0u);
}

TEST(IdleSeconds, AnswerIsTheShortestRoundTripDecimal) {
  struct Case {
    std::optional<std::uint64_t> ms;
    const char* json;
  };
  const Case cases[] = {
      {12'345, "12.345"}, {0, "0.0"},
      {16, "0.016"},      {300'000, "300.0"},
      {1, "0.001"},       {4'294'967'295ull, "4294967.295"},
      {100, "0.1"},       {std::nullopt, "null"},
  };
  for (auto& c : cases) EXPECT_EQ(idle_answer(c.ms), c.json);
}
