// The backend's one log format: `kavix-backend: <area>: <text>` on standard error, one whole line
// per call (lines of concurrent requests never interleave). Secrets and tokens are never logged.
#pragma once

#include <string_view>

namespace kavix::backend::log {

// `area` names the service or part ("rest", "storage", ...); empty for the process itself.
void line(std::string_view area, std::string_view text);

}  // namespace kavix::backend::log
