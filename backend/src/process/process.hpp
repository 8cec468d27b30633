// The process: command line and start-up. It sits above every service: it starts them in order
// and hands the front door (core/server) the listening socket.
#pragma once

#include "../core/app.hpp"

#include <string>
#include <vector>

namespace kavix::backend {

struct Options {
  Config config;
  bool init_keys = false;
};

// Parses the arguments after the program name; throws std::invalid_argument with a message for
// the user on anything unknown or malformed.
Options parse_args(const std::vector<std::string>& args);

int run(int argc, char** argv);

}  // namespace kavix::backend
