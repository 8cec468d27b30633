// Window state: restores the window's size, position and flags at start and writes them to
// `.window-state.json` when the application ends through its event loop.
#include "src/app.hpp"

namespace kavix {

namespace {

constexpr const char* kFile = ".window-state.json";

struct State {
  WindowStateTable table;
  bool restoring = false;
};
State& state() {
  static State s;
  return s;
}

WindowRecord& record(App& app) { return state().table[app.config.window.label]; }

bool on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  if (state().restoring) return FALSE;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowRecord& r = record(app);
  if (!(st & GDK_WINDOW_STATE_ICONIFIED)) {
    int x, y;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (x * scale != r.x || y * scale != r.y) {
      r.prev_x = r.x;
      r.prev_y = r.y;
      r.x = x * scale;
      r.y = y * scale;
    }
    if (!(st & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
      int w, h;
      gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
      r.width = w * scale;
      r.height = h * scale;
    }
  }
  return FALSE;
}

bool on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto& app = *static_cast<App*>(data);
  if (state().restoring) return FALSE;
  WindowRecord& r = record(app);
  r.maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  r.fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void capture_all(App& app) {
  GtkWindow* w = GTK_WINDOW(app.window);
  if (!w) return;
  on_configure(app.window, nullptr, &app);
  GdkWindow* gdk = gtk_widget_get_window(app.window);
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  WindowRecord& r = record(app);
  r.maximized = gtk_window_is_maximized(w);
  r.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  r.decorated = gtk_window_get_decorated(w);
  r.visible = gtk_widget_get_visible(app.window);
}

bool on_a_monitor(GtkWidget* widget, int x, int y) {
  GdkDisplay* d = gtk_widget_get_display(widget);
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    if (x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height) return true;
  }
  return false;
}

void apply(App& app, const WindowRecord& r) {
  GtkWindow* w = GTK_WINDOW(app.window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(app.window));
  state().restoring = true;
  if (r.width > 0 && r.height > 0) gtk_window_resize(w, r.width / scale, r.height / scale);
  // A position off every monitor (a display that is gone) keeps the centred placement.
  if (on_a_monitor(app.window, r.x / scale, r.y / scale)) {
    gtk_window_set_position(w, GTK_WIN_POS_NONE);
    gtk_window_move(w, r.x / scale, r.y / scale);
  }
  gtk_window_set_decorated(w, r.decorated);
  if (r.maximized) gtk_window_maximize(w);
  if (r.fullscreen) gtk_window_fullscreen(w);
  // The saved `visible` flag is not applied when false: the application's only window would
  // otherwise stay hidden with no way to show it.
  g_timeout_add(300, [](gpointer) -> gboolean {
    state().restoring = false;
    return G_SOURCE_REMOVE;
  }, nullptr);
}

bool write_file(App& app, std::string& error) {
  return write_text_file(app.data_dir / kFile, window_state_text(state().table), error);
}

}  // namespace

Plugin window_state_plugin() {
  Plugin p;
  p.name = "window-state";
  p.setup = [](App& app) {
    if (auto text = read_text_file(app.data_dir / kFile)) state().table = parse_window_state(*text);
  };
  p.on_window_ready = [](App& app) {
    auto& table = state().table;
    auto it = table.find(app.config.window.label);
    if (it != table.end()) {
      apply(app, it->second);
    } else {
      WindowRecord r;
      r.width = app.config.window.width;
      r.height = app.config.window.height;
      table[app.config.window.label] = r;
    }
    g_signal_connect(app.window, "configure-event", G_CALLBACK(on_configure), &app);
    g_signal_connect(app.window, "window-state-event", G_CALLBACK(on_window_state), &app);
  };
  p.on_close_requested = [](App& app) { capture_all(app); };
  p.on_exit = [](App& app) {
    std::string error;
    if (!write_file(app, error)) std::fprintf(stderr, "window state not saved: %s\n", error.c_str());
  };
  p.handle = [](App& app, Call& c) {
    if (c.command == "filename") {
      c.reply->resolve(kFile);
    } else if (c.command == "save_window_state") {
      capture_all(app);
      std::string error;
      if (write_file(app, error)) c.reply->resolve(nullptr);
      else c.reply->reject("window state not saved: " + error);
    } else if (c.command == "restore_state") {
      auto it = state().table.find(c.args.value("label", app.config.window.label));
      if (it != state().table.end()) apply(app, it->second);
      c.reply->resolve(nullptr);
    } else {
      return false;
    }
    return true;
  };
  return p;
}

}  // namespace kavix
