#include <gtest/gtest.h>

#include "config/acl.hpp"

using namespace kavix;

TEST(AllowList, HoldsTheResolvedCommands) {
  const AllowList& acl = allow_list();
  EXPECT_EQ(acl.size(), 142u);
  for (const char* key : {"plugin:store|set", "plugin:store|load", "plugin:event|listen", "plugin:window|destroy",
                          "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                          "plugin:deep-link|get_current", "plugin:notification|notify", "plugin:updater|install",
                          "plugin:process|restart", "plugin:resources|close", "plugin:app|version"})
    EXPECT_TRUE(acl.contains(key)) << key;
  EXPECT_EQ(acl.grants("plugin:opener|open_url")->size(), 3u);
  for (const char* k : {"plugin:window-state|filename", "plugin:window-state|restore_state",
                        "plugin:window-state|save_window_state"})
    EXPECT_EQ(acl.grants(k)->size(), 2u) << k;
  EXPECT_EQ(acl.grants("plugin:store|set")->size(), 1u);
}

TEST(AllowList, RefusesWhatIsNotListedOrComesFromElsewhere) {
  const AllowList& acl = allow_list();
  struct Case { const char* key; const char* window; OriginKind origin; bool admitted; };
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
  for (auto& c : cases) EXPECT_EQ(acl.check(c.key, c.window, c.origin).admitted, c.admitted) << c.key << " " << c.window;
  EXPECT_EQ(acl_refusal("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
}

TEST(AllowList, OpenUrlScope) {
  auto d = allow_list().check("plugin:opener|open_url", "main", OriginKind::Local);
  ASSERT_TRUE(d.admitted);
  struct Case { const char* url; bool allowed; };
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
  struct Case { const char* pattern; const char* text; bool match; };
  const Case cases[] = {
      {"main", "main", true},     {"main", "main2", false}, {"*", "", true},         {"m*n", "main", true},
      {"m*n", "mai", false},      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"*.x", "a.b.x", true},
  };
  for (auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
