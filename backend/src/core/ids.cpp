/*
 * Makes random UUIDs and renders clock readings as text. The two date formats go through one
 * shared UTC formatter, so neither depends on the machine's time zone.
 */
#include "ids.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace kavix::backend {

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source");
  // Keeps the low four bits random and fixes the high four: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {
std::string format_utc(std::time_t t, const char* format) {
  char buf[64];
  std::tm tm{};
  // Fills the local `tm`, so concurrent calls share no static buffer as they would with `gmtime`.
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

std::string iso8601(std::time_t t) { return format_utc(t, "%Y-%m-%dT%H:%M:%S.000Z"); }
std::string iso8601_now() { return iso8601(std::time(nullptr)); }
std::string http_date(std::time_t t) { return format_utc(t, "%a, %d %b %Y %H:%M:%S GMT"); }

}  // namespace kavix::backend
