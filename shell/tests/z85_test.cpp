/*
 * Checks Z85 encoding, which turns each four bytes into five characters, at a known vector, at
 * both extremes and at lengths it must refuse.
 */
#include <gtest/gtest.h>

#include <array>

#include "src/z85.hpp"

using kavix::z85_encode;

TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, SixteenBytesGiveTwentyCharacters) {
  std::array<std::uint8_t, 16> zeros{};
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // Leading zero digits are kept: 16 / 4 * 5 = 20 characters.
  EXPECT_EQ(z85_encode(zeros), std::string(20, '0'));
  // 0xFFFFFFFF = 85^5 - 1 - ... : the largest group is "%nSc0".
  EXPECT_EQ(z85_encode(ones), "%nSc0%nSc0%nSc0%nSc0");
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 7u}) {
    std::vector<std::uint8_t> bytes(n, 0x42);
    EXPECT_FALSE(z85_encode(bytes).has_value()) << n;
  }
}
