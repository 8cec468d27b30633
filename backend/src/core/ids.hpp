// Identifiers and clock readings shared by the services.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kavix::backend {

// A random (version 4) UUID in its canonical lower-case form, from the system's secure source.
std::string new_uuid();

// Seconds since the epoch.
std::int64_t now_seconds();
// `2026-01-31T12:00:00.000Z`.
std::string iso8601(std::time_t t);
std::string iso8601_now();
// `Sat, 31 Jan 2026 12:00:00 GMT`, as HTTP dates are written.
std::string http_date(std::time_t t);

}  // namespace kavix::backend
