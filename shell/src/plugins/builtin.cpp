// The shell's built-in command groups.
#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "src/app.hpp"

namespace kavix {

namespace {

// There is one window, so a call without a label means that one, and a call with a label must name
// it exactly. The contains check comes first because indexing the const arguments cannot add a
// missing key.
bool label_ok(const App& app, const Call& c) {
  return !c.args.contains("label") || c.args["label"] == app.config.window.label;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Qt gives geometry in device-independent pixels, while the page gets physical ones: a width of
// 1536 at scale 1.25 is reported as 1920. The model names the monitor, or the screen's own name
// when the model is empty. A null screen becomes JSON null.
Json monitor_json(const QScreen* m) {
  if (!m) return nullptr;
  const QRect r = m->geometry();
  const double scale = m->devicePixelRatio();
  const QString model = m->model();
  return Json{{"name", model.isEmpty() ? Json(m->name().toStdString()) : Json(model.toStdString())},
              {"size", size_json(qRound(r.width() * scale), qRound(r.height() * scale))},
              {"position", position_json(qRound(r.x() * scale), qRound(r.y() * scale))},
              {"scaleFactor", scale}};
}

// Keeps the page's listeners in app.listeners, by event name. Returns false for a command it does
// not know, unlike window_group and app_group, which reject it themselves.
bool event_group(App& app, Call& c) {
  if (c.command == "listen") {
    // A missing argument reads as null, so it is rejected by the same test as one of the wrong
    // type.
    if (!c.args["event"].is_string() || !c.args["handler"].is_number_integer()) {
      c.reply->reject("listen needs an event name and a handler");
      return true;
    }
    // The id comes from one counter shared by all events; the page gets it as the answer and hands
    // it back to unlisten.
    const int id = app.next_event_id++;
    app.listeners[c.args["event"].get<std::string>()].push_back({id, c.args["handler"].get<int>()});
    c.reply->resolve(id);
  } else if (c.command == "unlisten") {
    if (c.args["event"].is_string() && c.args["eventId"].is_number_integer()) {
      // Indexing creates an empty list for an event without listeners, where the erase finds
      // nothing. An unknown id is likewise no error: the answer is null either way.
      auto& list = app.listeners[c.args["event"].get<std::string>()];
      std::erase_if(list, [&](const App::Listener& l) { return l.id == c.args["eventId"].get<int>(); });
    }
    c.reply->resolve(nullptr);
  } else if (c.command == "emit" || c.command == "emit_to") {
    if (!c.args["event"].is_string()) {
      c.reply->reject("emit needs an event name");
      return true;
    }
    // emit_to is treated exactly like emit: no target is read from the arguments. A missing
    // payload is sent as null.
    app.emit(c.args["event"].get<std::string>(), c.args.value("payload", Json()));
    c.reply->resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// Checks that the window exists and that the label fits before any command runs, so the branches
// below can use `w` freely. Each branch settles the reply, and an unknown command is rejected, so
// the result is always true.
bool window_group(App& app, Call& c) {
  QWidget* w = app.window;
  if (!w) {
    c.reply->reject("the window does not exist");
    return true;
  }
  if (!label_ok(app, c)) {
    c.reply->reject("window not found");
    return true;
  }
  const double scale = w->devicePixelRatioF();
  // Turns Qt's device-independent lengths into physical pixels, rounded: 401 at scale 1.5 is 601.5
  // and becomes 602.
  auto px = [&](int v) { return qRound(v * scale); };
  const std::string& k = c.command;
  if (k == "start_dragging") {
    // The native handle is null until the window has been created; then no move starts, but the
    // call still succeeds.
    if (QWindow* handle = w->windowHandle()) handle->startSystemMove();
    c.reply->resolve(nullptr);
  } else if (k == "internal_toggle_maximize") {
    if (w->isMaximized())
      w->showNormal();
    else
      w->showMaximized();
    c.reply->resolve(nullptr);
  } else if (k == "destroy") {
    // Answered before closing, while the window is still there.
    c.reply->resolve(nullptr);
    app.close_window();
  } else if (k == "set_title") {
    if (!c.args["value"].is_string()) {
      c.reply->reject("set_title needs a text value");
      return true;
    }
    w->setWindowTitle(QString::fromStdString(c.args["value"].get<std::string>()));
    c.reply->resolve(nullptr);
  } else if (k == "title") {
    c.reply->resolve(w->windowTitle().toStdString());
  } else if (k == "is_maximized") {
    c.reply->resolve(w->isMaximized());
  } else if (k == "is_minimized") {
    c.reply->resolve(w->isMinimized());
  } else if (k == "is_fullscreen") {
    c.reply->resolve(w->isFullScreen());
  } else if (k == "is_focused") {
    c.reply->resolve(w->isActiveWindow());
  } else if (k == "is_decorated") {
    c.reply->resolve(!w->windowFlags().testFlag(Qt::FramelessWindowHint));
  } else if (k == "is_resizable") {
    // A fixed-size window has equal minimum and maximum sizes; a difference in either direction
    // makes it resizable.
    c.reply->resolve(w->minimumSize() != w->maximumSize());
  } else if (k == "is_visible") {
    c.reply->resolve(w->isVisible());
  } else if (k == "is_maximizable" || k == "is_minimizable" || k == "is_closable" || k == "is_enabled") {
    c.reply->resolve(true);
  } else if (k == "is_always_on_top") {
    c.reply->resolve(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  } else if (k == "scale_factor") {
    c.reply->resolve(scale);
  } else if (k == "inner_size") {
    c.reply->resolve(size_json(px(w->width()), px(w->height())));
  } else if (k == "outer_size") {
    // The frame geometry includes the title bar and borders, which inner_size leaves out.
    const QRect f = w->frameGeometry();
    c.reply->resolve(size_json(px(f.width()), px(f.height())));
  } else if (k == "inner_position") {
    const QPoint p = w->geometry().topLeft();
    c.reply->resolve(position_json(px(p.x()), px(p.y())));
  } else if (k == "outer_position") {
    const QPoint p = w->frameGeometry().topLeft();
    c.reply->resolve(position_json(px(p.x()), px(p.y())));
  } else if (k == "theme") {
    // The toolkit's palette follows the desktop's appearance: a dark window colour means dark.
    c.reply->resolve(QApplication::palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
  } else if (k == "get_all_windows") {
    c.reply->resolve(Json::array({app.config.window.label}));
  } else if (k == "current_monitor" || k == "primary_monitor") {
    const QScreen* m = k == "primary_monitor" ? QGuiApplication::primaryScreen() : w->screen();
    // A window without a screen falls back to the primary one; with no screen at all the answer is
    // null.
    c.reply->resolve(monitor_json(m ? m : QGuiApplication::primaryScreen()));
  } else if (k == "available_monitors") {
    Json all = Json::array();
    for (const QScreen* m : QGuiApplication::screens()) all.push_back(monitor_json(m));
    c.reply->resolve(all);
  } else if (k == "cursor_position") {
    const QPoint p = QCursor::pos();
    c.reply->resolve(position_json(px(p.x()), px(p.y())));
  } else {
    c.reply->reject(not_implemented(c));
  }
  return true;
}

// Answers from the configured identity alone and needs no window, so it works before one exists
// and after it is gone.
bool app_group(App& app, Call& c) {
  const Identity& id = app.config.identity;
  if (c.command == "version")
    c.reply->resolve(id.version_text);
  else if (c.command == "name")
    c.reply->resolve(id.product_name);
  else if (c.command == "identifier")
    c.reply->resolve(id.identifier);
  else if (c.command == "shell_version")
    c.reply->resolve(id.version_text);
  else if (c.command == "supports_multiple_windows")
    c.reply->resolve(false);
  else if (c.command == "bundle_type")
    c.reply->resolve(nullptr);
  else
    c.reply->reject(not_implemented(c));
  return true;
}

// Handles only `close`, which ends a resource the page holds by its id, such as an open store.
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
  // This copy of the shared pointer keeps the resource alive after the erase. Erasing first means
  // close() runs with the id already invalid, and a second close of the same id is rejected.
  auto r = it->second;
  app.resources.erase(it);
  r->close(app);
  c.reply->resolve(nullptr);
  return true;
}

// Claims every command of its group and rejects it, so the page gets an answer instead of waiting.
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
  // These groups exist by name only; they share the one handler that rejects.
  for (const char* name : {"path", "image", "menu", "webview", "tray"})
    app.register_plugin(command_plugin(name, unimplemented_group));
}

}  // namespace kavix
