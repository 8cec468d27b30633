// The shell's files in the application folder: the window-state file and the key-value stores.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace kavix {

struct WindowRecord {
  int width = 0, height = 0, x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
  bool operator==(const WindowRecord&) const = default;
};
using WindowStateTable = std::map<std::string, WindowRecord>;

std::string window_state_text(const WindowStateTable& table);
// A missing, unreadable or malformed file gives an empty table; records missing a field are skipped.
WindowStateTable parse_window_state(const std::string& text);

std::string store_text(const Json& object);
// The object a store file holds; nothing when the text is not a JSON object.
std::optional<Json> parse_store(const std::string& text);
// A store's automatic-save delay in milliseconds from the page's `autoSave` option: true gives
// `fallback`, false turns it off (0), a number is the delay, brought into 0 .. INT_MAX; anything
// else gives `fallback`.
int store_auto_save_ms(const Json& option, int fallback);

std::optional<std::string> read_text_file(const std::filesystem::path& path);
// Writes through a temporary file in the same folder and renames it over the old one, creating the
// folder (mode 0700) when it is missing; the old content stays whole when anything fails.
bool write_text_file(const std::filesystem::path& path, const std::string& text, std::string& error);

}  // namespace kavix
