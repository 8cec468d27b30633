// The command line of each program: its options by name, each with or without a value.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::native {

struct Option {
  bool takes_value = true;
  // Called with the value (empty for an option without one); throws std::invalid_argument with a
  // message for the user when the value is not admitted.
  std::function<void(const std::string& value)> apply;
};
using Options = std::map<std::string, Option, std::less<>>;

// Applies the arguments' options in order. Throws std::invalid_argument with a message for the
// user on an unknown option or a missing value.
void parse_options(const std::vector<std::string>& args, const Options& options);

// A port number from 1 to 65535, or std::invalid_argument naming `option`.
int port_number(std::string_view option, const std::string& text);

}  // namespace kavix::native
