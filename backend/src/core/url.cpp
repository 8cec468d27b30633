/*
 * Splits query strings into decoded pairs and converts percent-encoding both ways. query_param()
 * searches what query_pairs() cuts out of a target, and that relies on parse_pairs() and decode().
 */
#include "url.hpp"

namespace kavix::backend::url {

namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+' && plus_is_space) {
      // Only a raw '+' becomes a space; an escaped "%2B" still decodes to a plus sign.
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // "%4A" gives 4 * 16 + 10 = 74, the letter J.
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string encode(std::string_view s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for values above 127. A space
  // becomes "%20", not '+'.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  return parse_pairs(rest.substr(0, rest.find('#')));
}

std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view rest) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    // Splitting comes before decoding, so an escaped '&' or '=' stays part of its key or value.
    // "a=1&&b" gives (a, 1) and (b, empty).
    const std::string_view part = rest.substr(0, amp);
    if (!part.empty()) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(decode(part), "");
      else
        out.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  for (auto& [k, v] : query_pairs(target)) {
    if (k == name) return v;
  }
  return std::nullopt;
}

}  // namespace kavix::backend::url
