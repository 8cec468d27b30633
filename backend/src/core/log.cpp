/*
 * Builds the whole line before taking the process-wide lock, then writes and flushes it under that
 * lock in one call.
 */
#include "log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kavix::backend::log {

void line(std::string_view area, std::string_view text) {
  std::string out = "kavix-backend: ";
  if (!area.empty()) {
    out += area;
    out += ": ";
  }
  out += text;
  out += '\n';
  static std::mutex m;
  std::lock_guard lock(m);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kavix::backend::log
