// Seconds since the last user input, as `system_idle_seconds` answers them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kavix {

// Milliseconds between two readings of a 32-bit millisecond tick counter, across a wrap.
constexpr std::uint32_t elapsed_ticks(std::uint32_t now, std::uint32_t last_input) { return now - last_input; }

// The JSON answer: the shortest decimal that reads back as ms / 1000.0, or null.
std::string idle_answer(std::optional<std::uint64_t> idle_ms);

}  // namespace kavix
