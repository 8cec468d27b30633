// The window `main` and its web view.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

#include "src/app.hpp"
#include "src/embedded.hpp"
#include "src/file_filter.hpp"

namespace kavix {

namespace {

// The user's close (or the page's window.close()): the page decides while it listens for close
// requests, and ends the window with `destroy`.
void close_requested(App& app) {
  if (app.has_listeners("window://close-requested")) {
    app.emit("window://close-requested", nullptr);
    return;
  }
  app.close_window();
}

class MainWindow : public QWidget {
 public:
  explicit MainWindow(App& app) : app_(app) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the window ends with the application, through the exit work
    close_requested(app_);
  }

 private:
  App& app_;
};

bool own_origin(const QUrl& origin) {
  return origin.scheme() == kScheme && origin.host() == "localhost" && origin.port() == -1;
}

// With the engine's messages asked for (KAVIX_SHELL_LOG=1), console calls hand the engine one text
// with their values written out, so that the forwarded line shows them rather than "[object Object]".
constexpr const char* kConsoleValuesScript = R"js((() => {
  const text = (v) => {
    if (typeof v === 'string') return v;
    if (v instanceof Error) return v.stack || `${v.name}: ${v.message}`;
    try {
      const seen = new WeakSet();
      const json = JSON.stringify(v, (_k, x) => {
        if (typeof x === 'bigint') return `${x}n`;
        if (x && typeof x === 'object') {
          if (seen.has(x)) return '[circular]';
          seen.add(x);
        }
        return x;
      });
      return json === undefined ? String(v) : json;
    } catch {
      return String(v);
    }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console);
    console[level] = (...args) => original(args.map(text).join(' '));
  }
})();)js";

std::vector<std::string> mime_globs(const std::string& mime) {
  static const QMimeDatabase db;
  std::vector<std::string> out;
  const QString name = QString::fromStdString(mime);
  auto add = [&](const QMimeType& type) {
    for (const auto& g : type.globPatterns()) out.push_back(g.toStdString());
  };
  if (name.endsWith(QStringLiteral("/*"))) {
    const QString family = name.left(name.size() - 1);
    for (const auto& type : db.allMimeTypes())
      if (type.name().startsWith(family)) add(type);
  } else if (const QMimeType type = db.mimeTypeForName(name); type.isValid()) {
    add(type);
  }
  return out;
}

class Page : public QWebEnginePage {
 public:
  Page(App& app, QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent), app_(app) {
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] { close_requested(app_); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &Page::on_permission);
    // A new document starts without listeners.
    connect(this, &QWebEnginePage::loadStarted, this, [this] { app_.listeners.clear(); });
  }

 protected:
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }  // no second window

  // The file chooser opens in the user's home folder (the toolkit's own dialog would start in the
  // process's working folder), with the page's accepted types as its filter.
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files, const QStringList& accepted) override {
    if (mode != FileSelectOpen && mode != FileSelectOpenMultiple)
      return QWebEnginePage::chooseFiles(mode, old_files, accepted);
    std::vector<std::string> types;
    for (const auto& a : accepted) types.push_back(a.trimmed().toStdString());
    QStringList filters;
    for (const auto& f : accept_name_filters(types, mime_globs)) filters << QString::fromStdString(f);
    QWidget* parent = app_.view;
    const QString folder = QDir::homePath();
    const QString filter = filters.join(QStringLiteral(";;"));
    if (mode == FileSelectOpenMultiple)
      return QFileDialog::getOpenFileNames(parent, QStringLiteral("Seleccionar archivos"), folder, filter);
    const QString one = QFileDialog::getOpenFileName(parent, QStringLiteral("Seleccionar archivo"), folder, filter);
    return one.isEmpty() ? QStringList() : QStringList{one};
  }

  // The page's console reaches standard error only when the engine's messages were asked for.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (!app_.engine_log) return;
    const char* name = level == ErrorMessageLevel ? "error" : level == WarningMessageLevel ? "warning" : "info";
    std::fprintf(stderr, "console %s %s:%d: %s\n", name, source.toUtf8().constData(), line,
                 message.toUtf8().constData());
  }

 private:
  // Camera, microphone and screen capture for the application's own document, for calls; nothing
  // for any other origin, and no other feature.
  void on_permission(const QUrl& origin, Feature feature) {
    const bool capture = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                         feature == MediaAudioVideoCapture || feature == DesktopVideoCapture ||
                         feature == DesktopAudioVideoCapture;
    setFeaturePermission(origin, feature,
                         capture && own_origin(origin) ? PermissionGrantedByUser : PermissionDeniedByUser);
  }
  App& app_;
};

void add_user_scripts(App& app) {
  // The invoke key reaches the bridge in its own small script; the bridge takes it and removes it
  // before any page script runs. Only documents of the shell's own origin get the key, so a page
  // the window might navigate to on the web never sees it, and without it no bridge is set up.
  const std::string key_script = "if(location.origin===" + Json(std::string(kOrigin)).dump() +
                                 ")window.__KAVIX_KEY__=" + Json(app.invoke_key).dump() + ";";
  // One script, so the engine cannot run the parts out of order: the key, the bridge, then the
  // scripts that use the bridge.
  std::string all = key_script;
  if (app.engine_log) all += kConsoleValuesScript;
  for (std::size_t i = 0; i < embedded::injected_script_count; ++i) {
    all += '\n';
    all += embedded::injected_scripts[i].text;
  }
  QWebEngineScript s;
  s.setName(QStringLiteral("kavix-host"));
  s.setSourceCode(QString::fromStdString(all));
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(false);
  app.page->scripts().insert(s);
}

}  // namespace

bool create_main_window(App& app, std::string& error) {
  const WindowConfig& w = app.config.window;
  const QColor background(w.background[0], w.background[1], w.background[2], w.background[3]);
  auto* window = new MainWindow(app);
  app.window = window;
  app.view = new QWebEngineView(window);
  app.page = new Page(app, app.profile, app.view);
  if (!app.page) {
    error = "the web view could not be created";
    return false;
  }
  add_user_scripts(app);
  QWebEngineSettings* settings = app.page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, true);
  app.page->setBackgroundColor(background);
  app.view->setPage(app.page);
  // The view's own context menu offers navigation and "inspect": the application has its own menus.
  app.view->setContextMenuPolicy(Qt::NoContextMenu);

  window->setWindowTitle(QString::fromStdString(w.title));
  window->setMinimumSize(w.min_width, w.min_height);
  if (!w.resizable)
    window->setFixedSize(w.width, w.height);
  else
    window->resize(w.width, w.height);
  if (!w.decorations) window->setWindowFlag(Qt::FramelessWindowHint, true);
  window->setObjectName(QString::fromStdString(w.label));
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, background);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  QPixmap icon;
  if (icon.loadFromData(embedded::window_icon_png, static_cast<uint>(embedded::window_icon_png_size), "PNG"))
    window->setWindowIcon(QIcon(icon));
  if (w.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window->move(area.x() + (area.width() - w.width) / 2, area.y() + (area.height() - w.height) / 2);
    }
  }
  // The view fills the window.
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(app.view);

  for (auto& p : app.plugins)
    if (p.on_window_ready) p.on_window_ready(app);
  // The load starts first so the web process comes up while the window is being mapped.
  app.page->load(QUrl(QString::fromStdString(std::string(kOrigin) + "/" + w.url)));
  if (w.visible) window->show();
  if (w.focus) {
    window->raise();
    window->activateWindow();
  }
  return true;
}

}  // namespace kavix
