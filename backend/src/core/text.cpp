/*
 * Changes case, trims and compares text byte by byte with fixed ASCII ranges, so the locale has no
 * effect and the bytes of accented UTF-8 letters pass unchanged.
 */
#include "text.hpp"

#include <algorithm>

namespace kavix::backend::text {

namespace {
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower_char);
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), upper_char);
  return out;
}

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  // The result is a view into the caller's text: for "  ab " it starts at 2 and has length 3 - 2 +
  // 1 = 2.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_char(x) == lower_char(y); });
}

}  // namespace kavix::backend::text
