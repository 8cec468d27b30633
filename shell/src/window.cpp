// The window `main` and its web view.
#include "src/app.hpp"
#include "src/embedded.hpp"

namespace kavix {

namespace {

GdkPixbuf* window_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, embedded::window_icon_png, embedded::window_icon_png_size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& app = *static_cast<App*>(data);
  if (app.has_listeners("window://close-requested")) {
    // The page decides; it ends the window with `destroy`.
    app.emit("window://close-requested", nullptr);
    return TRUE;
  }
  app.close_window();
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  // The web view asked to close (window.close() from automation or the page): same as the user's close.
  on_delete(nullptr, nullptr, data);
}

WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the application opens no second window
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts without listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<App*>(data)->listeners.clear();
}

void add_user_scripts(App& app) {
  // The invoke key reaches the bridge in its own small script; the bridge takes it and removes it
  // before any page script runs.
  const std::string key_script = "window.__KAVIX_KEY__=" + Json(app.invoke_key).dump() + ";";
  // Only documents of the shell's own origin get the bridge; a page the window might navigate to on
  // the web never sees the key.
  const std::string own = std::string(kOrigin) + "/*";
  const char* allow[] = {own.c_str(), nullptr};
  auto add = [&](const std::string& text) {
    WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(app.content, s);
    webkit_user_script_unref(s);
  };
  add(key_script);
  for (std::size_t i = 0; i < embedded::injected_script_count; ++i)
    add(std::string(embedded::injected_scripts[i].text));
}

}  // namespace

bool create_main_window(App& app, std::string& error) {
  const WindowConfig& w = app.config.window;
  app.content = webkit_user_content_manager_new();
  add_user_scripts(app);
  install_bridge(app);

  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager",
                                          app.content, "is-controlled-by-automation", app.automation ? TRUE : FALSE,
                                          nullptr));
  if (!app.view) {
    error = "the web view could not be created";
    return false;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Without a GPU render node, compositing would run on a software GL rasteriser, which costs about
  // 100 MiB more in the web process and paints no faster than WebKit's own CPU path.
  if (!std::filesystem::exists("/dev/dri/renderD128"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA bg{w.background[0] / 255.0, w.background[1] / 255.0, w.background[2] / 255.0, w.background[3] / 255.0};
  webkit_web_view_set_background_color(app.view, &bg);
  g_signal_connect(app.view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(app.view, "close", G_CALLBACK(on_view_close), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(app.window);
  gtk_window_set_title(win, w.title.c_str());
  gtk_window_set_default_size(win, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(win, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(win, w.resizable);
  gtk_window_set_decorated(win, w.decorations);
  gtk_window_set_role(win, w.label.c_str());
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[96];
  g_snprintf(rule, sizeof rule, "window { background-color: #%02X%02X%02X; }", w.background[0], w.background[1],
             w.background[2]);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(app.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  g_signal_connect(app.window, "delete-event", G_CALLBACK(on_delete), &app);

  for (auto& p : app.plugins)
    if (p.on_window_ready) p.on_window_ready(app);
  // The load starts first so the web process comes up while the window is being mapped.
  webkit_web_view_load_uri(app.view, (std::string(kOrigin) + "/" + w.url).c_str());
  if (w.visible) gtk_widget_show_all(app.window);
  if (w.focus) gtk_window_present(win);
  return true;
}

}  // namespace kavix
