/*
 * Holds the fixed table of plugin commands the page may call, and decides whether a call is
 * admitted and which URL scopes it carries. The AllowList constructor expands the table into keys
 * of the form plugin:name|command, and no later method changes the maps. check() matches a call's
 * window label and origin against the grants of its key and collects scope pointers, which
 * url_in_scope() can then test through glob_match(). The pointers refer into the list itself, so
 * they stay valid as long as the shared instance from allow_list() does.
 */
#include "config/acl.hpp"

namespace kavix {

namespace {

struct Namespace {
  const char* name;
  std::vector<const char*> commands;
};

// Built on first use and then shared. The constructor copies the strings into map keys, so the
// order of entries has no effect, and a command listed twice would still yield one key.
const std::vector<Namespace>& allowed_commands() {
  static const std::vector<Namespace> list = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
        "resolve_external_bin"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
        "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
        "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "show_menu"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_title",
        "start_dragging",
        "theme",
        "title"}},
  };
  return list;
}

}  // namespace

// Each listed command first gets one default grant: window main, local origin, no scope. The
// assignments after the loop replace that grant for some keys, so they must stay after it.
AllowList::AllowList() {
  for (auto& ns : allowed_commands())
    for (auto* cmd : ns.commands) grants_[std::string("plugin:") + ns.name + "|" + cmd] = {Grant{}};
  // open_url: two grants from the default sets, one carrying the system-settings scope.
  grants_["plugin:opener|open_url"] = {Grant{}, Grant{}, Grant{"main", OriginKind::Local, 1}};
  // With two equal unscoped grants check() decides the same as with one, but grants() and table()
  // show both.
  for (auto* cmd : {"filename", "restore_state", "save_window_state"})
    grants_[std::string("plugin:window-state|") + cmd] = {Grant{}, Grant{}};
  // Id 1 ties this scope to the third open_url grant. A grant naming an id that is absent here
  // would make at() in check() throw.
  command_scopes_[1] = UrlScope{{"x-apple.systempreferences:*"}, {}};
  // Found by namespace name, so each admitted opener command receives it, not just open_url.
  global_scopes_["opener"] = UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
}

// Returns null for an unknown key; otherwise the pointer refers into the map and is owned by the
// list.
const std::vector<Grant>* AllowList::grants(std::string_view key) const {
  auto it = grants_.find(std::string(key));
  return it == grants_.end() ? nullptr : &it->second;
}

// An unknown key, or no grant matching both window and origin, leaves the decision refused and
// without scopes. For open_url from the local window main all three grants match but one has a
// scope, so the result holds two pointers: command scope 1, then the opener's global scope.
AccessDecision AllowList::check(std::string_view key, std::string_view window, OriginKind origin) const {
  AccessDecision d;
  auto it = grants_.find(std::string(key));
  if (it == grants_.end()) return d;
  for (auto& g : it->second) {
    if (!glob_match(g.window, window) || g.origin != origin) continue;
    d.admitted = true;
    if (g.scope) d.scopes.push_back(&command_scopes_.at(*g.scope));
  }
  if (!d.admitted) return d;
  // "plugin:<ns>|cmd": the namespace's global scope applies to every command of it.
  const std::string_view rest = key.substr(7);
  if (auto g = global_scopes_.find(std::string(rest.substr(0, rest.find('|')))); g != global_scopes_.end())
    d.scopes.push_back(&g->second);
  return d;
}

const AllowList& allow_list() {
  static const AllowList list;
  return list;
}

bool glob_match(std::string_view p, std::string_view t) {
  // Iterative match with backtracking to the last '*'.
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    // The star test must precede the equality test, or a literal star in the text would use up the
    // pattern's star as an ordinary character.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and retries what follows it. For a*bc against
      // abbc, the first b matches, the second b fails against c, and the retry from the second b
      // succeeds.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// A matching deny pattern in any scope wins, even after an earlier scope allowed the URL. With no
// scopes, or no matching allow pattern, the answer is false.
bool url_in_scope(std::string_view url, const std::vector<const UrlScope*>& scopes) {
  bool allowed = false;
  for (auto* s : scopes) {
    for (auto& d : s->deny)
      if (glob_match(d, url)) return false;
    for (auto& a : s->allow) allowed |= glob_match(a, url);
  }
  return allowed;
}

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace kavix
