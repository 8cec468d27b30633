// The web engine's process-wide settings and the toolkit's application object.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_options.hpp"
#include "src/app.hpp"
#include "src/platform/platform.hpp"

namespace kavix {

namespace {

// The engine's own switches may come from the environment; outside a test run nothing but the
// shell decides them, so no environment can open a debugging port into the shell.
constexpr const char* kEngineVariables[] = {"QTWEBENGINE_REMOTE_DEBUGGING", "QTWEBENGINE_CHROMIUM_FLAGS"};

bool port_number(const char* text) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || v > 65535) return false;
    v = v * 10 + (*c - '0');
  }
  return v > 0 && v <= 65535;
}

// The interface is in Spanish: the engine's own texts, its date and time fields, `navigator.language`
// and `Intl` follow this locale, and so do the toolkit's dialogs.
constexpr const char* kInterfaceLocale = "es_CL";
constexpr const char* kInterfaceLanguage = "es-CL";

// The toolkit keeps argc and argv for its whole life.
int toolkit_argc = 0;
std::vector<std::string> toolkit_args;
std::vector<char*> toolkit_argv;

}  // namespace

void prepare_engine(App& app) {
  app.engine_log = qgetenv("KAVIX_SHELL_LOG") == "1";
  // The locale must be the default before the first web profile exists, or the engine's own strings
  // stay English.
  QLocale::setDefault(QLocale(QString::fromLatin1(kInterfaceLocale)));
  if (!app.engine_log) {
    // Start-up notes of the toolkit and the engine (GL, the runtime folder, the engine's parameters)
    // are for whoever diagnoses the shell, not for the user's terminal; errors still show.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false\njs.*=false"));
  }
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  bool devtools = false;
#if KAVIX_SHELL_TEST_SETTINGS
  if (app.automation) {
    // A test run: the DevTools protocol on the loopback port the harness chose, and the harness's
    // switches (fake capture devices) in QTWEBENGINE_CHROMIUM_FLAGS.
    const char* port = std::getenv("KAVIX_TEST_DEVTOOLS_PORT");
    if (port_number(port)) {
      qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + port);
      devtools = true;
    }
  }
#endif
  if (!devtools) qunsetenv(kEngineVariables[0]);
  QByteArray switches = app.automation ? qgetenv(kEngineVariables[1]) : QByteArray();
  // Without a GPU render node, GL would run on a software rasteriser: about 80 MiB more and a later
  // first paint than the toolkit's and the engine's own CPU paths. The X11 platform plugin would
  // still open GL for the engine's shared context, which loads that rasteriser and its compiler
  // (about 35 MiB) for nothing: it gets no GL integration.
  if (!platform::gpu_available()) {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    switches += " --disable-gpu";
  }
  // The engine reads --lang from these switches only (on the command line it is ignored while they
  // are set); its own messages below fatal ones stay out of the terminal unless asked for.
  switches += QByteArray(" --lang=") + kInterfaceLanguage;
  if (!app.engine_log) switches += " --log-level=3";
  if (switches.trimmed().isEmpty())
    qunsetenv(kEngineVariables[1]);
  else
    qputenv(kEngineVariables[1], switches.trimmed());
  // The web processes run in their sandbox; it cannot be set up for root (the engine's
  // --no-sandbox), so only then it is switched off.
  if (platform::running_as_root())
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  else
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

void start_toolkit(App& app, const char* program) {
  // The engine could read Chromium switches from the application's arguments: it gets none of the
  // command line's.
  toolkit_args = {program};
  for (auto& a : toolkit_args) toolkit_argv.push_back(a.data());
  toolkit_argv.push_back(nullptr);
  toolkit_argc = static_cast<int>(toolkit_args.size());
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  app.toolkit = new QApplication(toolkit_argc, toolkit_argv.data());
  QApplication::setApplicationName(QString::fromStdString(app.config.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(app.config.identity.version_text));
  QApplication::setDesktopFileName(QString::fromStdString(app.config.identity.identifier));
  // The toolkit's own dialogs (the file chooser) in Spanish, from the system's Qt translations.
  auto* translator = new QTranslator(app.toolkit);
  if (translator->load(QLocale(QString::fromLatin1(kInterfaceLocale)), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(translator);
  else if (app.engine_log)
    std::fprintf(stderr, "the toolkit's Spanish translations were not found; its dialogs stay in English\n");
}

void run_event_loop(App& app) {
  const int code = app.toolkit->exec();
  if (!app.quitting) app.exit_code = code;
}

}  // namespace kavix
