#include "src/json_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavix {

std::string window_state_text(const WindowStateTable& table) {
  Json root = Json::object();
  for (auto& [label, r] : table) {
    root[label] = Json{{"width", r.width},         {"height", r.height},       {"x", r.x},
                       {"y", r.y},                 {"prev_x", r.prev_x},       {"prev_y", r.prev_y},
                       {"maximized", r.maximized}, {"visible", r.visible},     {"decorated", r.decorated},
                       {"fullscreen", r.fullscreen}};
  }
  return root.dump(2);
}

WindowStateTable parse_window_state(const std::string& text) {
  WindowStateTable table;
  Json root = Json::parse(text, nullptr, false);
  if (!root.is_object()) return table;
  for (auto& [label, v] : root.items()) {
    if (!v.is_object()) continue;
    try {
      WindowRecord r;
      r.width = v.at("width").get<int>();
      r.height = v.at("height").get<int>();
      r.x = v.at("x").get<int>();
      r.y = v.at("y").get<int>();
      r.prev_x = v.at("prev_x").get<int>();
      r.prev_y = v.at("prev_y").get<int>();
      r.maximized = v.at("maximized").get<bool>();
      r.visible = v.at("visible").get<bool>();
      r.decorated = v.at("decorated").get<bool>();
      r.fullscreen = v.at("fullscreen").get<bool>();
      table[label] = r;
    } catch (const Json::exception&) {
    }
  }
  return table;
}

std::string store_text(const Json& object) { return object.dump(2); }

std::optional<Json> parse_store(const std::string& text) {
  Json v = Json::parse(text, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  return v;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_text_file(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::error_code ec;
  const auto dir = path.parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) { error = ec.message(); return false; }
    ::chmod(dir.c_str(), 0700);
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) { error = std::strerror(errno); return false; }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace kavix
