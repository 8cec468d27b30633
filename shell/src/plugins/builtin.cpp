// The shell's built-in command groups.
#include "src/app.hpp"

namespace kavix {

namespace {

bool label_ok(const App& app, const Call& c) {
  return !c.args.contains("label") || c.args["label"] == app.config.window.label;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

Json monitor_json(GdkMonitor* m, int scale) {
  if (!m) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(r.width * scale, r.height * scale)},
              {"position", position_json(r.x * scale, r.y * scale)},
              {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
}

bool event_group(App& app, Call& c) {
  if (c.command == "listen") {
    if (!c.args["event"].is_string() || !c.args["handler"].is_number_integer()) {
      c.reply->reject("listen needs an event name and a handler");
      return true;
    }
    const int id = app.next_event_id++;
    app.listeners[c.args["event"].get<std::string>()].push_back({id, c.args["handler"].get<int>()});
    c.reply->resolve(id);
  } else if (c.command == "unlisten") {
    if (c.args["event"].is_string() && c.args["eventId"].is_number_integer()) {
      auto& list = app.listeners[c.args["event"].get<std::string>()];
      std::erase_if(list, [&](const App::Listener& l) { return l.id == c.args["eventId"].get<int>(); });
    }
    c.reply->resolve(nullptr);
  } else if (c.command == "emit" || c.command == "emit_to") {
    if (!c.args["event"].is_string()) {
      c.reply->reject("emit needs an event name");
      return true;
    }
    app.emit(c.args["event"].get<std::string>(), c.args.value("payload", Json()));
    c.reply->resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

bool window_group(App& app, Call& c) {
  GtkWindow* w = GTK_WINDOW(app.window);
  if (!w) {
    c.reply->reject("the window does not exist");
    return true;
  }
  if (!label_ok(app, c)) {
    c.reply->reject("window not found");
    return true;
  }
  GdkWindow* gdk = gtk_widget_get_window(app.window);
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const int scale = gtk_widget_get_scale_factor(app.window);
  const std::string& k = c.command;
  if (k == "start_dragging") {
    GdkDisplay* d = gtk_widget_get_display(app.window);
    GdkSeat* seat = gdk_display_get_default_seat(d);
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    c.reply->resolve(nullptr);
  } else if (k == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    c.reply->resolve(nullptr);
  } else if (k == "destroy") {
    c.reply->resolve(nullptr);
    app.close_window();
  } else if (k == "set_title") {
    if (!c.args["value"].is_string()) {
      c.reply->reject("set_title needs a text value");
      return true;
    }
    gtk_window_set_title(w, c.args["value"].get<std::string>().c_str());
    c.reply->resolve(nullptr);
  } else if (k == "title") {
    const char* t = gtk_window_get_title(w);
    c.reply->resolve(t ? t : "");
  } else if (k == "is_maximized") {
    c.reply->resolve(gtk_window_is_maximized(w) != FALSE);
  } else if (k == "is_minimized") {
    c.reply->resolve((st & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (k == "is_fullscreen") {
    c.reply->resolve((st & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (k == "is_focused") {
    c.reply->resolve(gtk_window_is_active(w) != FALSE);
  } else if (k == "is_decorated") {
    c.reply->resolve(gtk_window_get_decorated(w) != FALSE);
  } else if (k == "is_resizable") {
    c.reply->resolve(gtk_window_get_resizable(w) != FALSE);
  } else if (k == "is_visible") {
    c.reply->resolve(gtk_widget_get_visible(app.window) != FALSE);
  } else if (k == "is_maximizable" || k == "is_minimizable" || k == "is_closable" || k == "is_enabled") {
    c.reply->resolve(true);
  } else if (k == "is_always_on_top") {
    c.reply->resolve((st & GDK_WINDOW_STATE_ABOVE) != 0);
  } else if (k == "scale_factor") {
    c.reply->resolve(scale);
  } else if (k == "inner_size" || k == "outer_size") {
    int wd = 0, ht = 0;
    if (k == "inner_size") {
      wd = gtk_widget_get_allocated_width(GTK_WIDGET(app.view));
      ht = gtk_widget_get_allocated_height(GTK_WIDGET(app.view));
    } else {
      gtk_window_get_size(w, &wd, &ht);
    }
    c.reply->resolve(size_json(wd * scale, ht * scale));
  } else if (k == "inner_position" || k == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    c.reply->resolve(position_json(x * scale, y * scale));
  } else if (k == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    c.reply->resolve(dark ? "dark" : "light");
  } else if (k == "get_all_windows") {
    c.reply->resolve(Json::array({app.config.window.label}));
  } else if (k == "current_monitor" || k == "primary_monitor") {
    GdkDisplay* d = gtk_widget_get_display(app.window);
    GdkMonitor* m = k == "primary_monitor" || !gdk ? gdk_display_get_primary_monitor(d)
                                                   : gdk_display_get_monitor_at_window(d, gdk);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    c.reply->resolve(monitor_json(m, scale));
  } else if (k == "available_monitors") {
    GdkDisplay* d = gtk_widget_get_display(app.window);
    Json all = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) all.push_back(monitor_json(gdk_display_get_monitor(d, i), scale));
    c.reply->resolve(all);
  } else if (k == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(app.window));
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    c.reply->resolve(position_json(x * scale, y * scale));
  } else {
    c.reply->reject(not_implemented(c));
  }
  return true;
}

bool app_group(App& app, Call& c) {
  const Identity& id = app.config.identity;
  if (c.command == "version") c.reply->resolve(id.version_text);
  else if (c.command == "name") c.reply->resolve(id.product_name);
  else if (c.command == "identifier") c.reply->resolve(id.identifier);
  else if (c.command == "shell_version") c.reply->resolve(id.version_text);
  else if (c.command == "supports_multiple_windows") c.reply->resolve(false);
  else if (c.command == "bundle_type") c.reply->resolve(nullptr);
  else c.reply->reject(not_implemented(c));
  return true;
}

bool resources_group(App& app, Call& c) {
  if (c.command != "close") return false;
  if (!c.args["rid"].is_number_integer()) {
    c.reply->reject("close needs a resource id");
    return true;
  }
  auto it = app.resources.find(c.args["rid"].get<int>());
  if (it == app.resources.end()) {
    c.reply->reject("resource id " + c.args["rid"].dump() + " is invalid");
    return true;
  }
  auto r = it->second;
  app.resources.erase(it);
  r->close(app);
  c.reply->resolve(nullptr);
  return true;
}

bool unimplemented_group(App&, Call& c) {
  c.reply->reject(not_implemented(c));
  return true;
}

}  // namespace

void register_builtin_groups(App& app) {
  app.register_plugin(command_plugin("event", event_group));
  app.register_plugin(command_plugin("window", window_group));
  app.register_plugin(command_plugin("app", app_group));
  app.register_plugin(command_plugin("resources", resources_group));
  for (const char* name : {"path", "image", "menu", "webview", "tray"})
    app.register_plugin(command_plugin(name, unimplemented_group));
}

}  // namespace kavix
