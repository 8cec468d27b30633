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

// A call without a label passes. The `contains` test has to come first: `c` is const, and reading
// a missing key of a const JSON object is not allowed. A label that is not text never matches.
bool label_ok(const App& app, const Call& c) {
  return !c.args.contains("label") || c.args["label"] == app.config.window.label;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Qt reports geometry in device-independent pixels, while the page gets physical ones: 1280x720 at
// scale 1.5 is sent as 1920x1080. A null screen becomes JSON null, and a screen without a model
// text is given its system name.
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

void listen(App& app, Call& c) {
  // A missing argument reads as null and fails these type checks, so it is rejected in the same
  // way as one of the wrong type.
  if (!c.args["event"].is_string() || !c.args["handler"].is_number_integer()) {
    c.reply->reject("listen needs an event name and a handler");
    return;
  }
  // The id returned to the page is what `unlisten` later expects as `eventId`; it is separate from
  // the page's own handler number, so one handler can be registered twice and removed singly.
  const int id = app.next_event_id++;
  app.listeners[c.args["event"].get<std::string>()].push_back({id, c.args["handler"].get<int>()});
  c.reply->resolve(id);
}

// Removal is forgiving: an unknown id or badly typed arguments change no listener and still
// resolve, so a repeated `unlisten` does no harm. The id is looked up only under the event named
// in the call.
void unlisten(App& app, Call& c) {
  if (c.args["event"].is_string() && c.args["eventId"].is_number_integer()) {
    auto& list = app.listeners[c.args["event"].get<std::string>()];
    std::erase_if(list, [&](const App::Listener& l) { return l.id == c.args["eventId"].get<int>(); });
  }
  c.reply->resolve(nullptr);
}

void emit(App& app, Call& c) {
  if (!c.args["event"].is_string()) {
    c.reply->reject("emit needs an event name");
    return;
  }
  // A call without a payload delivers null to the listeners.
  app.emit(c.args["event"].get<std::string>(), c.args.value("payload", Json()));
  c.reply->resolve(nullptr);
}

// `emit_to` shares the handler of `emit`, so a target named in the call is not read.
const CommandTable event_commands{{"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emit}};

// A window command acts on the one window, once the call names it (or names none).
using WindowCommand = void (*)(App&, Call&, QWidget&);

// Converts Qt's device-independent pixels to physical ones with the window's own scale: 801 at
// 1.25 is 1001.25 and gives 1001. Sizes and positions sent by the window commands go through here.
int px(const QWidget& w, int v) { return qRound(v * w.devicePixelRatioF()); }
Json inner_size(const QWidget& w) { return size_json(px(w, w.width()), px(w, w.height())); }
Json at(const QWidget& w, QPoint p) { return position_json(px(w, p.x()), px(w, p.y())); }
void answer_true(App&, Call& c, QWidget&) { c.reply->resolve(true); }
// Serves two commands and tells them apart by the name in the call. A window without a screen
// falls back to the primary one, and with no screen at all the answer is null.
void monitor(App&, Call& c, QWidget& w) {
  const QScreen* m = c.command == "primary_monitor" ? QGuiApplication::primaryScreen() : w.screen();
  c.reply->resolve(monitor_json(m ? m : QGuiApplication::primaryScreen()));
}

// The lambdas capture nothing, which lets them convert to the plain function pointer of
// `WindowCommand`. `window_group` has checked the window and the label before an entry runs, and
// each entry must answer its call itself.
const std::map<std::string, WindowCommand, std::less<>> window_commands{
    {"start_dragging",
     [](App&, Call& c, QWidget& w) {
       // The native handle exists only once the window has been created on the desktop; before
       // that the drag is skipped and the call still resolves. The move itself is carried on by
       // the window system.
       if (QWindow* handle = w.windowHandle()) handle->startSystemMove();
       c.reply->resolve(nullptr);
     }},
    {"internal_toggle_maximize",
     [](App&, Call& c, QWidget& w) {
       if (w.isMaximized())
         w.showNormal();
       else
         w.showMaximized();
       c.reply->resolve(nullptr);
     }},
    {"destroy",
     [](App& app, Call& c, QWidget&) {
       // Answered before the close is requested, since afterwards there may be no page left to
       // receive it.
       c.reply->resolve(nullptr);
       app.close_window();
     }},
    {"set_title",
     [](App&, Call& c, QWidget& w) {
       if (!c.args["value"].is_string()) {
         c.reply->reject("set_title needs a text value");
         return;
       }
       w.setWindowTitle(QString::fromStdString(c.args["value"].get<std::string>()));
       c.reply->resolve(nullptr);
     }},
    {"title", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.windowTitle().toStdString()); }},
    {"is_maximized", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.isMaximized()); }},
    {"is_minimized", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.isMinimized()); }},
    {"is_fullscreen", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.isFullScreen()); }},
    {"is_focused", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.isActiveWindow()); }},
    {"is_decorated",
     [](App&, Call& c, QWidget& w) { c.reply->resolve(!w.windowFlags().testFlag(Qt::FramelessWindowHint)); }},
    {"is_resizable", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.minimumSize() != w.maximumSize()); }},
    {"is_visible", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.isVisible()); }},
    {"is_maximizable", answer_true},
    {"is_minimizable", answer_true},
    {"is_closable", answer_true},
    {"is_enabled", answer_true},
    {"is_always_on_top",
     [](App&, Call& c, QWidget& w) { c.reply->resolve(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint)); }},
    {"scale_factor", [](App&, Call& c, QWidget& w) { c.reply->resolve(w.devicePixelRatioF()); }},
    {"inner_size", [](App&, Call& c, QWidget& w) { c.reply->resolve(inner_size(w)); }},
    {"outer_size",
     [](App&, Call& c, QWidget& w) {
       // The frame geometry includes the title bar and borders, which `inner_size` leaves out.
       const QRect f = w.frameGeometry();
       c.reply->resolve(size_json(px(w, f.width()), px(w, f.height())));
     }},
    {"inner_position", [](App&, Call& c, QWidget& w) { c.reply->resolve(at(w, w.geometry().topLeft())); }},
    {"outer_position", [](App&, Call& c, QWidget& w) { c.reply->resolve(at(w, w.frameGeometry().topLeft())); }},
    // The toolkit's palette follows the desktop's appearance: a dark window colour means dark.
    {"theme",
     [](App&, Call& c, QWidget&) {
       // Lightness runs from 0 to 255, so the limit is its middle: a window colour of 32 gives
       // "dark", while 128 itself already gives "light".
       c.reply->resolve(QApplication::palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
     }},
    {"get_all_windows", [](App& app, Call& c, QWidget&) { c.reply->resolve(Json::array({app.config.window.label})); }},
    {"current_monitor", monitor},
    {"primary_monitor", monitor},
    {"available_monitors",
     [](App&, Call& c, QWidget&) {
       Json all = Json::array();
       for (const QScreen* m : QGuiApplication::screens()) all.push_back(monitor_json(m));
       c.reply->resolve(all);
     }},
    {"cursor_position", [](App&, Call& c, QWidget& w) { c.reply->resolve(at(w, QCursor::pos())); }},
};

// The window is checked first, because the entries receive it by reference, then the label, then
// the command name. Each path answers the call and returns true, including the one for an unknown
// command.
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
  if (const auto it = window_commands.find(c.command); it != window_commands.end())
    it->second(app, c, *w);
  else
    c.reply->reject(not_implemented(c));
  return true;
}

// Builds a command that answers with one text field of the identity. The member pointer is
// captured, not the text, so the value is read from the configuration at each call.
Command identity_answer(std::string Identity::*field) {
  return [field](App& app, Call& c) { c.reply->resolve(app.config.identity.*field); };
}

// `version` and `shell_version` both answer with the same configured text.
CommandTable app_commands() {
  return {{"version", identity_answer(&Identity::version_text)},
          {"name", identity_answer(&Identity::product_name)},
          {"identifier", identity_answer(&Identity::identifier)},
          {"shell_version", identity_answer(&Identity::version_text)},
          {"supports_multiple_windows", [](App&, Call& c) { c.reply->resolve(false); }},
          {"bundle_type", [](App&, Call& c) { c.reply->resolve(nullptr); }}};
}

void close_resource(App& app, Call& c) {
  if (!c.args["rid"].is_number_integer()) {
    c.reply->reject("close needs a resource id");
    return;
  }
  auto it = app.resources.find(c.args["rid"].get<int>());
  if (it == app.resources.end()) {
    c.reply->reject("resource id " + c.args["rid"].dump() + " is invalid");
    return;
  }
  // This copy keeps the resource alive once its table entry is erased. The entry goes first, so
  // the id is already invalid while `close` runs, and a second close of the same id is rejected.
  // `close` may still start work, as a store with unsaved changes does.
  auto r = it->second;
  app.resources.erase(it);
  r->close(app);
  c.reply->resolve(nullptr);
}

}  // namespace

// The window group brings its own dispatcher because its commands need the window and label
// checks; the others are looked up by name in a table.
void register_builtin_groups(App& app) {
  app.register_plugin(command_plugin("event", by_name(event_commands)));
  app.register_plugin(command_plugin("window", window_group));
  app.register_plugin(command_plugin("app", by_name(app_commands(), reject_not_implemented)));
  app.register_plugin(command_plugin("resources", by_name({{"close", close_resource}})));
  // These groups have empty tables, so their commands are left to the fallback, which rejects them
  // as not implemented.
  for (const char* name : {"path", "image", "menu", "webview", "tray"})
    app.register_plugin(command_plugin(name, by_name({}, reject_not_implemented)));
}

}  // namespace kavix
