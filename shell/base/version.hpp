// Semantic versions (major.minor.patch[-pre][+build]) as the updater compares them.
#pragma once
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavix {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::strong_ordering operator<=>(const SemVer& o) const;
  bool operator==(const SemVer& o) const { return (*this <=> o) == 0; }
};

std::optional<SemVer> parse_semver(std::string_view text);

// The manifest offers an update only when its version is valid and newer than the running one.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace kavix
