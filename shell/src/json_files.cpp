/*
 * Turns window records and key-value stores into indented JSON text and back, and reads and writes
 * whole text files. Parsing works without exceptions: malformed text becomes an empty table or no
 * object. Text conversion and file access are separate steps, which the caller joins.
 */
#include "src/json_files.hpp"
#include "src/platform/platform.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kavix {

std::string window_state_text(const WindowStateTable& table) {
  Json root = Json::object();
  for (auto& [label, r] : table) {
    root[label] = Json{{"width", r.width},
                       {"height", r.height},
                       {"x", r.x},
                       {"y", r.y},
                       {"prev_x", r.prev_x},
                       {"prev_y", r.prev_y},
                       {"maximized", r.maximized},
                       {"visible", r.visible},
                       {"decorated", r.decorated},
                       {"fullscreen", r.fullscreen}};
  }
  return root.dump(2);
}

WindowStateTable parse_window_state(const std::string& text) {
  WindowStateTable table;
  Json root = Json::parse(text, nullptr, false);
  if (!root.is_object()) return table;
  // Whole numbers that fit a pixel count only: a fraction or a huge number is a damaged file, not a
  // size to clamp or round.
  auto whole = [](const Json& v, const char* name, int& out) {
    auto it = v.find(name);
    if (it == v.end() || !it->is_number_integer()) return false;
    // The parser stores non-negative numbers as unsigned. Read as signed, one above the signed
    // 64-bit range would turn negative, so the limit is tested unsigned: 1280 is kept and
    // 4294967296 is refused.
    if (it->is_number_unsigned()) {
      const auto n = it->get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
      out = static_cast<int>(n);
      return true;
    }
    const auto n = it->get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(n);
    return true;
  };
  auto flag = [](const Json& v, const char* name, bool& out) {
    auto it = v.find(name);
    if (it == v.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  for (auto& [label, v] : root.items()) {
    if (!v.is_object()) continue;
    WindowRecord r;
    // The chain stops at the first missing or wrong field. The half-filled record is then dropped,
    // not stored with defaults in the gaps.
    if (whole(v, "width", r.width) && whole(v, "height", r.height) && whole(v, "x", r.x) && whole(v, "y", r.y) &&
        whole(v, "prev_x", r.prev_x) && whole(v, "prev_y", r.prev_y) && flag(v, "maximized", r.maximized) &&
        flag(v, "visible", r.visible) && flag(v, "decorated", r.decorated) && flag(v, "fullscreen", r.fullscreen))
      table[label] = r;
  }
  return table;
}

std::string store_text(const Json& object) { return object.dump(2); }

std::optional<Json> parse_store(const std::string& text) {
  Json v = Json::parse(text, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  return v;
}

int store_auto_save_ms(const Json& option, int fallback) {
  if (option.is_boolean()) return option.get<bool>() ? fallback : 0;
  if (!option.is_number()) return fallback;
  // Compared as a double first: converting an out-of-range number to int is undefined.
  const double ms = option.get<double>();
  // Written as a negation so that NaN also turns saving off. As examples, -5 gives 0, 250.9 is cut
  // to 250 and 1e12 becomes INT_MAX.
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(ms);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are. An empty file gives an empty string, while one that
  // cannot be opened gives nothing.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_text_file(const std::filesystem::path& path, const std::string& text, std::string& error) {
  return platform::write_private_file(path, text, false, error);
}

}  // namespace kavix
