// Every internal fault of the shell is fatal: a report to standard error, then an immediate abort.
#pragma once
#include <string_view>

namespace kavix {

// The caller's place comes from the compiler's builtins (what std::source_location gives, and which
// every compiler that builds or lints the shell has).
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

// Routes allocation failures and uncaught exceptions to `fatal`.
void install_fault_handlers();

}  // namespace kavix
