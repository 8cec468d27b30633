/*
 * Funnels faults into one report on standard error followed by `fail_fast`; the installed handlers
 * bring in failed allocations and uncaught exceptions.
 */
#include "base/fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "src/platform/platform.hpp"

namespace kavix {

void fatal(std::string_view message, const char* file, unsigned line) {
  // Written with plain stdio calls: nothing here may allocate once memory is gone.
  std::string name;
  try {
    name = platform::current_thread_name();
  } catch (...) {
    name = "?";
  }
  // The message is a view that need not end in a zero byte, so its length is passed explicitly.
  std::fprintf(stderr, "thread '%s' failed at %s:%u:\n%.*s\n", name.c_str(), file, line,
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  platform::fail_fast();
}

void install_fault_handlers() {
  // Writes a fixed text straight to descriptor 2, since building a message could need memory.
  std::set_new_handler([] {
    static const char msg[] = "memory allocation failed\n";
    (void)!write(2, msg, sizeof msg - 1);
    platform::fail_fast();
  });
  std::set_terminate([] {
    // Stays as the text when the exception is not a `std::exception`.
    std::string what = "uncaught exception";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
      }
    }
    fatal(what);
  });
}

}  // namespace kavix
