/*
 * Checks the command allow list in three steps: a few sampled keys, then the whole table against a
 * list written out here, then the decisions made from it. A decision takes a key, a window label
 * and an origin; the scopes it returns are what url_in_scope needs to judge an address, so the URL
 * test first obtains a decision and then feeds its scopes on. The last test covers the glob
 * matcher by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "config/acl.hpp"

using namespace kavix;

TEST(AllowList, HoldsTheResolvedCommands) {
  const AllowList& acl = allow_list();
  // The same total is asserted again for the table written out below, so adding or removing a
  // command means changing both numbers as well as the namespace list.
  EXPECT_EQ(acl.size(), 142u);
  for (const char* key : {"plugin:store|set", "plugin:store|load", "plugin:event|listen", "plugin:window|destroy",
                          "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                          "plugin:deep-link|get_current", "plugin:notification|notify", "plugin:updater|install",
                          "plugin:process|restart", "plugin:resources|close", "plugin:app|version"})
    EXPECT_TRUE(acl.contains(key)) << key;
  // Grants are counted, not just found: one key may be granted several times, and open_url has
  // three grants, one of which carries a scope.
  EXPECT_EQ(acl.grants("plugin:opener|open_url")->size(), 3u);
  for (const char* k :
       {"plugin:window-state|filename", "plugin:window-state|restore_state", "plugin:window-state|save_window_state"})
    EXPECT_EQ(acl.grants(k)->size(), 2u) << k;
  EXPECT_EQ(acl.grants("plugin:store|set")->size(), 1u);
}

// The whole resolved list, written out from the capability it comes from: every key with every
// grant (window pattern, origin, scope).
TEST(AllowList, IsExactlyTheResolvedTable) {
  // Each row is a namespace and its commands separated by spaces. A row expands to keys of the
  // form plugin:namespace|command, so "process" with "restart" gives plugin:process|restart.
  const std::pair<const char*, const char*> namespaces[] = {
      {"app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows version shell_version"},
      {"deep-link", "get_current"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"notification",
       "batch cancel check_permissions create_channel delete_channel get_active get_pending "
       "is_permission_granted list_channels notify permission_state register_action_types "
       "register_listener remove_active remove_listener request_permission show"},
      {"opener", "open_url reveal_item_in_dir"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory resolve_external_bin"},
      {"process", "restart"},
      {"resources", "close"},
      {"store", "clear delete entries get get_store has keys length load reload reset save set values"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated set_icon_with_as_template "
       "set_menu set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click set_temp_dir_path "
       "set_title set_tooltip set_visible show_menu"},
      {"updater", "check download download_and_install install"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window-state", "filename restore_state save_window_state"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position destroy get_all_windows "
       "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
       "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
       "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor scale_factor "
       "scene_identifier set_title start_dragging theme title"},
  };
  // A grant is flattened to "window origin scope", with a dash where there is no scope. The loop
  // that fills the actual map must build its text in this same form, or every entry differs.
  const std::string plain = "main local -";
  std::map<std::string, std::vector<std::string>> expected;
  for (auto& [ns, commands] : namespaces) {
    std::istringstream in(commands);
    // Extraction skips runs of spaces, so the trailing blanks that join the split literals above
    // do not produce empty commands.
    for (std::string cmd; in >> cmd;) expected["plugin:" + std::string(ns) + "|" + cmd] = {plain};
  }
  // These keys were filled with one plain grant by the loop above and are overwritten here, so
  // this must come after it. Their number stays the same; only the grant lists grow.
  expected["plugin:opener|open_url"] = {plain, plain, "main local 1"};
  for (const char* k : {"filename", "restore_state", "save_window_state"})
    expected[std::string("plugin:window-state|") + k] = {plain, plain};
  // Guards the list written out here: a command typed twice would collapse into one map key and
  // show up as a smaller count before the comparison is made.
  ASSERT_EQ(expected.size(), 142u);

  std::map<std::string, std::vector<std::string>> actual;
  // Grants are appended in table order and compared as vectors, so their order within a key
  // matters: for open_url the scoped grant has to come last.
  for (auto& [key, grants] : allow_list().table())
    for (auto& g : grants)
      actual[key].push_back(g.window + (g.origin == OriginKind::Local ? " local " : " remote ") +
                            (g.scope ? std::to_string(*g.scope) : "-"));
  EXPECT_EQ(actual, expected);
}

TEST(AllowList, RefusesWhatIsNotListedOrComesFromElsewhere) {
  const AllowList& acl = allow_list();
  struct Case {
    const char* key;
    const char* window;
    OriginKind origin;
    bool admitted;
  };
  // The first three rows change one thing at a time: the same key is admitted for main and a local
  // origin, then refused for a remote origin and for another window. The rest are keys absent from
  // the list, among them a known command in capitals and a namespace without its command, so keys
  // are compared whole and by case.
  const Case cases[] = {
      {"plugin:store|set", "main", OriginKind::Local, true},
      {"plugin:store|set", "main", OriginKind::Remote, false},
      {"plugin:store|set", "other", OriginKind::Local, false},
      {"plugin:window|set_size", "main", OriginKind::Local, false},
      {"plugin:window|close", "main", OriginKind::Local, false},
      {"plugin:window|set_position", "main", OriginKind::Local, false},
      {"plugin:process|exit", "main", OriginKind::Local, false},
      {"plugin:opener|open_path", "main", OriginKind::Local, false},
      {"plugin:store|SET", "main", OriginKind::Local, false},
      {"system_idle_seconds", "main", OriginKind::Local, false},  // own commands never pass here
      {"plugin:store", "main", OriginKind::Local, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(acl.check(c.key, c.window, c.origin).admitted, c.admitted) << c.key << " " << c.window;
  // The refusal text is compared in full, with the key placed inside it, so any change of wording
  // fails here.
  EXPECT_EQ(acl_refusal("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

TEST(AllowList, OpenUrlScope) {
  auto d = allow_list().check("plugin:opener|open_url", "main", OriginKind::Local);
  // The scopes are read only from an admitted decision; stopping here keeps a refusal from showing
  // up as a row of confusing URL failures.
  ASSERT_TRUE(d.admitted);
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://kavix.example/ayuda", true},
      {"http://example.org", true},
      {"mailto:ana@example.org?subject=Hola", true},
      {"tel:+34600000000", true},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kavix://reunion?codigo=1", false},
      {"smb://server/share", false},
      {"HTTPS://upper.example", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(url_in_scope(c.url, d.scopes), c.allowed) << c.url;
  // Without the admitting grants' scopes nothing may be opened.
  EXPECT_FALSE(url_in_scope("https://kavix.example", {}));
}

TEST(Glob, StarMatchesAnyText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The pattern must cover the whole text, so "main" does not match "main2", and a star may stand
  // for nothing. In "a*b*c" against "axxbyyc" the stars take "xx" and "yy"; without the final c
  // there is no match. "*.x" against "a.b.x" needs the star to run past the first dot and take
  // "a.b".
  const Case cases[] = {
      {"main", "main", true},     {"main", "main2", false}, {"*", "", true},
      {"m*n", "main", true},      {"m*n", "mai", false},    {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false}, {"*.x", "a.b.x", true},
  };
  for (auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
