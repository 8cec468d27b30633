/*
 * Parses version text into `SemVer` and orders the results by Semantic Versioning precedence.
 * `parse_semver` cuts the text into views with `split`, checks the pieces and gives up with
 * nullopt at the first bad one; the comparison relies on those checks. `is_newer_version` joins
 * the two, so malformed text on either side means no update.
 */
#include "base/version.hpp"

#include <charconv>

namespace kavix {

namespace {

bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Leading zeros are refused ("0" passes, "01" does not), and a value too large for unsigned long
// long gives nullopt through the `from_chars` error.
std::optional<unsigned long long> number(std::string_view s) {
  if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, and empty input gives one empty piece, so "1..2" or a trailing "-" fails in
// the callers' checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    std::size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

bool identifier_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  if (pre.empty() && o.pre.empty()) return std::strong_ordering::equal;
  if (pre.empty()) return std::strong_ordering::greater;  // a release follows its pre-releases
  if (o.pre.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const bool a = numeric(pre[i]), b = numeric(o.pre[i]);
    if (a && b) {
      // Parsed numbers have no leading zeros, so the longer one is larger: "10" beats "9" with no
      // conversion that could overflow.
      if (pre[i].size() != o.pre[i].size()) return pre[i].size() <=> o.pre[i].size();
      if (auto c = pre[i].compare(o.pre[i]) <=> 0; c != 0) return c;
    } else if (a != b) {
      return a ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pre[i].compare(o.pre[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: "alpha" precedes "alpha.1".
  return pre.size() <=> o.pre.size();
}

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata is cut first because it may contain '-', as in "1.0.0+a-b"; it is checked, then
  // dropped, so it never affects order.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(id) || (numeric(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  if (offered.starts_with('v')) offered.remove_prefix(1);
  auto o = parse_semver(offered), c = parse_semver(current);
  return o && c && *o > *c;
}

}  // namespace kavix
