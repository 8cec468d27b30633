// Every internal fault of the shell is fatal: a report to standard error, then an immediate abort.
#pragma once
#include <source_location>
#include <string_view>

namespace kavix {

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// Routes allocation failures and uncaught exceptions to `fatal`.
void install_fault_handlers();

}  // namespace kavix
