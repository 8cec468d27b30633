/*
 * Turns the command line into options and runs the server with a factory for its WebRTC engine;
 * arguments that cannot be parsed print the usage and exit with 2.
 */
#include "server.hpp"

#include <iostream>

int main(int argc, char** argv) {
  kavix::media::Options opts;
  try {
    opts = kavix::media::parse_args(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "kavix-media: " << e.what() << "\n"
              << "uso: kavix-media [--keys-file FILE] [--host 127.0.0.1] [--port 54320]\n";
    return 2;
  }
  return kavix::media::run(
      opts, [](kavix::media::rtc::Post post) { return kavix::media::rtc::make_engine(std::move(post)); });
}
