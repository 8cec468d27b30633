// Window state: restores the window's size, position and flags at start and writes them to
// `.window-state.json` when the application ends through its event loop.
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "src/app.hpp"

namespace kavix {

namespace {

// Keeps one table of window records, by window label, in step with the real window. Setup loads
// the table from disk, and window-ready applies the saved record or seeds one, then installs an
// event filter that records later changes. A close request or an explicit save captures the full
// state, while exit only writes out what the table holds. Geometry is stored in device pixels and
// converted on the way in and out, and a shared flag stops a restore from recording itself.
constexpr const char* kFile = ".window-state.json";

struct State {
  WindowStateTable table;
  // While true, move, resize and state events are ignored, so half-applied geometry cannot
  // overwrite the record being restored.
  bool restoring = false;
};
State& state() {
  static State s;
  return s;
}

// Creates a default record when the label has none yet.
WindowRecord& record(App& app) { return state().table[app.config.window.label]; }

// Records the window's position and (unless maximised or full screen) its size as it changes.
void record_geometry(App& app) {
  QWidget* w = app.window;
  if (!w || state().restoring || w->isMinimized()) return;
  // Qt reports logical pixels: x = 100 at a ratio of 1.5 is stored as 150.
  const double scale = w->devicePixelRatioF();
  WindowRecord& r = record(app);
  const QPoint pos = w->frameGeometry().topLeft();
  const int x = qRound(pos.x() * scale), y = qRound(pos.y() * scale);
  // The previous position changes only on a real move, so a plain resize does not overwrite it
  // with the current one.
  if (x != r.x || y != r.y) {
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = x;
    r.y = y;
  }
  // Keeps the last normal size in the record, so that leaving the maximised state after a restart
  // has a sensible size to return to.
  if (!w->isMaximized() && !w->isFullScreen()) {
    r.width = qRound(w->width() * scale);
    r.height = qRound(w->height() * scale);
  }
}

void record_flags(App& app) {
  if (state().restoring) return;
  WindowRecord& r = record(app);
  r.maximized = app.window->isMaximized();
  r.fullscreen = app.window->isFullScreen();
}

struct Tracker : QObject {
  App& app;
  explicit Tracker(App& a) : app(a) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
      record_geometry(app);
    else if (e->type() == QEvent::WindowStateChange)
      record_flags(app);
    // False lets the event continue to the window; the filter only observes.
    return false;
  }
};

// Also refreshes `decorated` and `visible`, which the event filter does not track.
void capture_all(App& app) {
  QWidget* w = app.window;
  if (!w) return;
  record_geometry(app);
  WindowRecord& r = record(app);
  r.maximized = w->isMaximized();
  r.fullscreen = w->isFullScreen();
  r.decorated = !w->windowFlags().testFlag(Qt::FramelessWindowHint);
  r.visible = w->isVisible();
}

bool on_a_monitor(int x, int y) { return QGuiApplication::screenAt(QPoint(x, y)) != nullptr; }

void apply(App& app, const WindowRecord& r) {
  QWidget* w = app.window;
  // Undoes the scaling of record_geometry: a stored width of 1200 at 1.5 gives 800.
  const double scale = std::max(1.0, w->devicePixelRatioF());
  // Must precede the changes below, since they trigger the very events the filter listens to. The
  // timer clears it later because window systems may deliver some of them after this function
  // returns.
  state().restoring = true;
  if (r.width > 0 && r.height > 0) w->resize(qRound(r.width / scale), qRound(r.height / scale));
  // A position off every monitor (a display that is gone) keeps the centred placement.
  const int x = qRound(r.x / scale), y = qRound(r.y / scale);
  if (on_a_monitor(x, y)) w->move(x, y);
  // The hint is the opposite of `decorated`, so equal values mean a mismatch. The flag is left
  // alone otherwise, as Qt hides a shown widget when its window flags change.
  if (w->windowFlags().testFlag(Qt::FramelessWindowHint) == r.decorated)
    w->setWindowFlag(Qt::FramelessWindowHint, !r.decorated);
  // Full screen wins when both flags were saved.
  if (r.fullscreen)
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
  else if (r.maximized)
    w->setWindowState(w->windowState() | Qt::WindowMaximized);
  // The saved `visible` flag is not applied when false: the application's only window would
  // otherwise stay hidden with no way to show it.
  QTimer::singleShot(300, [] { state().restoring = false; });
}

bool write_file(App& app, std::string& error) {
  return write_text_file(app.data_dir / kFile, window_state_text(state().table), error);
}

}  // namespace

Plugin window_state_plugin() {
  Plugin p;
  p.name = "window-state";
  p.setup = [](App& app) {
    // Without a readable file the table stays empty, and window-ready takes its first-start
    // branch.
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
    auto* tracker = new Tracker(app);
    // The window owns the tracker and deletes it with itself.
    tracker->setParent(app.window);
    app.window->installEventFilter(tracker);
  };
  p.on_close_requested = [](App& app) { capture_all(app); };
  // Does not capture again; a failed write is only reported, and the exit goes on.
  p.on_exit = [](App& app) {
    std::string error;
    if (!write_file(app, error)) std::fprintf(stderr, "window state not saved: %s\n", error.c_str());
  };
  p.handle = by_name({
      {"filename", [](App&, Call& c) { c.reply->resolve(kFile); }},
      {"save_window_state",
       [](App& app, Call& c) {
         capture_all(app);
         std::string error;
         if (write_file(app, error))
           c.reply->resolve(nullptr);
         else
           c.reply->reject("window state not saved: " + error);
       }},
      {"restore_state",
       [](App& app, Call& c) {
         // Without a label the main window's is used; an unknown label changes nothing and still
         // resolves.
         auto it = state().table.find(c.args.value("label", app.config.window.label));
         if (it != state().table.end()) apply(app, it->second);
         c.reply->resolve(nullptr);
       }},
  });
  return p;
}

}  // namespace kavix
