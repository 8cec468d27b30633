/*
 * Turns an optional millisecond count into JSON seconds: 1500 gives 1.5, and no reading gives
 * null.
 */
#include "src/idle.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kavix {

std::string idle_answer(std::optional<std::uint64_t> idle_ms) {
  if (!idle_ms) return "null";
  const double seconds = static_cast<double>(*idle_ms) / 1000.0;
  if (!std::isfinite(seconds)) return "null";
  return nlohmann::json(seconds).dump();
}

}  // namespace kavix
