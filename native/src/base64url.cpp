/*
 * Converts by passing bits through an accumulator: bytes enter 8 bits at a time and leave as 6-bit
 * characters, and decoding runs the other way.
 */
#include "native/base64url.hpp"

#include <stdexcept>

namespace kavix::native {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int value_of(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '-') return 62;
  if (ch == '_') return 63;
  return -1;
}
}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Old bits may overflow off the top, which is harmless: the type is unsigned and only the lowest
  // bits are read.
  unsigned int acc = 0;
  int bits = 0;
  for (unsigned char ch : bytes) {
    acc = (acc << 8) | ch;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // Pads the last bits with zeros on the right: "f" gives 25 (`Z`), then its left-over bits 10
  // become 100000, or 32 (`g`).
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::string base64url_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One left-over character holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) throw std::invalid_argument("bad base64url length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned int acc = 0;
  int bits = 0;
  for (char ch : text) {
    const int v = value_of(ch);
    if (v < 0) throw std::invalid_argument("bad base64url character");
    acc = (acc << 6) | static_cast<unsigned int>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace kavix::native
