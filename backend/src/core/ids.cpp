/*
 * Makes random UUIDs and reads or formats the system clock; the date texts share one UTC formatter
 * and differ only in the pattern they pass.
 */
#include "ids.hpp"

#include "native/hex.hpp"

#include <chrono>
#include <stdexcept>

namespace kavix::backend {

std::string new_uuid() {
  std::string b = native::random_bytes(16);
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // variant 1
  const std::string h = native::hex(b);
  // The 32 hex digits are cut 8-4-4-4-12; the last substr takes the 12 that remain.
  return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' + h.substr(20);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {
std::string format_utc(std::time_t t, const char* format) {
  char buf[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

// A time_t counts whole seconds here, so the milliseconds are a literal .000.
std::string iso8601(std::time_t t) { return format_utc(t, "%Y-%m-%dT%H:%M:%S.000Z"); }
std::string iso8601_now() { return iso8601(std::time(nullptr)); }
std::string http_date(std::time_t t) { return format_utc(t, "%a, %d %b %Y %H:%M:%S GMT"); }

}  // namespace kavix::backend
