#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kavix {

// The launch link: only when the command line holds exactly one argument after the program and it
// is a URL of one of `schemes`.
std::optional<std::string> launch_link(const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& schemes);

}  // namespace kavix
