// The process: its command line and its run (startup.cpp), and the front door's reading of a
// request target (server.cpp).
#pragma once

#include "rtc.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::media {

struct Options {
  std::string host = "127.0.0.1";
  int port = 54320;
  std::filesystem::path keys_file = ".local/media-keys.json";
};

// Throws std::invalid_argument with a message for the user.
Options parse_args(const std::vector<std::string>& args);

enum class Path { none, rtc, rtc_validate, rtc_v1, twirp };
struct Target {
  Path path = Path::none;
  std::string method;                        // for twirp: what follows the service prefix
  std::map<std::string, std::string> query;  // decoded
};
Target parse_target(std::string_view target);

// Runs until SIGINT/SIGTERM; `make_engine` is called once the keys are in place.
int run(const Options& opts, const std::function<std::unique_ptr<rtc::Engine>(rtc::Post)>& make_engine);

}  // namespace kavix::media
