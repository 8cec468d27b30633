/*
 * Checks which command lines count as a launch by link: exactly one argument, whose scheme is
 * among the configured ones.
 */
#include <gtest/gtest.h>

#include "src/deep_link_rule.hpp"

using kavix::launch_link;

TEST(DeepLinkRule, OnlyTheOneArgumentOfTheConfiguredScheme) {
  const std::vector<std::string> schemes{"kavix"};
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> link;
  };
  // The scheme is matched without regard to case, yet the link comes back as typed, as the KAVIX
  // row shows. "kavix" has no colon and "kavixx" only begins like the scheme, so both are refused.
  const Case cases[] = {
      {{"kavix://reunion?codigo=ABC-123"}, "kavix://reunion?codigo=ABC-123"},
      {{"kavix://auth-callback#access_token=x"}, "kavix://auth-callback#access_token=x"},
      {{"KAVIX://invite?token=t"}, "KAVIX://invite?token=t"},
      {{}, std::nullopt},
      {{"kavix://reunion?codigo=1", "--other"}, std::nullopt},
      {{"--flag", "kavix://reunion?codigo=1"}, std::nullopt},
      {{"https://kavix.example/reunion"}, std::nullopt},
      {{"not a url"}, std::nullopt},
      {{"kavix"}, std::nullopt},
      {{""}, std::nullopt},
      {{"kavixx://reunion"}, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(launch_link(c.args, schemes), c.link) << (c.args.empty() ? "<none>" : c.args[0]);
}
