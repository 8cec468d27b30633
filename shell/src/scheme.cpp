// The shell's own scheme: answers the web view from the embedded assets, and takes the bridge's calls.
#include <QApplication>
#include <QBuffer>
#include <QThreadPool>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QtGlobal>

#include <memory>

#include "config/serve.hpp"
#include "src/app.hpp"

namespace kavix {

namespace {

// Engines from Qt 6.6 on can add headers to the scheme's answers; before that the policy travels in
// the document itself.
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
constexpr PolicyPlacement kPlacement = PolicyPlacement::Header;
#else
constexpr PolicyPlacement kPlacement = PolicyPlacement::Document;
#endif

void finish(QWebEngineUrlRequestJob* job, AssetResponse&& r) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  QMultiMap<QByteArray, QByteArray> headers;
  for (auto& [name, value] : r.headers)
    headers.insert(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  job->setAdditionalResponseHeaders(headers);
#endif
  // The engine cannot answer a status other than success here; a missing document still shows
  // its "asset not found" text.
  auto* body = new QBuffer(job);
  body->setData(QByteArray(reinterpret_cast<const char*>(r.body.data()), static_cast<qsizetype>(r.body.size())));
  job->reply(QByteArray::fromStdString(r.content_type), body);
}

class AssetScheme : public QWebEngineUrlSchemeHandler {
 public:
  AssetScheme(App& app, QObject* parent) : QWebEngineUrlSchemeHandler(parent), app_(app) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (url.host() == "localhost" && url.path() == kBridgePath) {
      handle_bridge_request(app_, job);
      return;
    }
    // Decoding runs on the pool's threads, so the assets a document asks for at once are decoded at
    // once and the main thread stays free; the answer is handed to the view back on the main thread.
    QPointer<QWebEngineUrlRequestJob> pending(job);
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    QThreadPool::globalInstance()->start([this, pending, address = std::move(address)] {
      auto r = std::make_shared<AssetResponse>(
          serve_asset(*app_.config.assets, app_.config.csp, address, kOrigin, kPlacement));
      App::post([pending, r] {
        if (pending) finish(pending, std::move(*r));
      });
    });
  }

 private:
  App& app_;
};

}  // namespace

void create_web_profile(App& app) {
  const auto data = app.data_dir / "webview";
  app.profile = new QWebEngineProfile(QStringLiteral("kavix"), app.toolkit);
  app.profile->setPersistentStoragePath(QString::fromStdString((data / "data").string()));
  app.profile->setCachePath(QString::fromStdString((data / "cache").string()));
  // One application document from the embedded assets: nothing to keep in a disk cache.
  app.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  app.profile->setSpellCheckEnabled(false);
  // Sent as Accept-Language and read as navigator.language: the interface's language.
  app.profile->setHttpAcceptLanguage(QStringLiteral("es-CL,es"));
  app.profile->installUrlSchemeHandler(kScheme, new AssetScheme(app, app.profile));
}

}  // namespace kavix
