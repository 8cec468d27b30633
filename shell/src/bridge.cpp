// The message bridge: every page call is a request for the bridge path of the own origin, with
// { cmd, args } as JSON in the query and the invoke key in the X-Kavix-Key header, answered with
// { ok, value } or { ok: false, error } as the request's body.
#include <sodium.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>

#include "src/app.hpp"
#include "src/idle.hpp"
#include "src/platform/platform.hpp"

namespace kavix {

Reply::Reply(QWebEngineUrlRequestJob* job) : job_(job) {}

// If the last holder lets go of the reply without answering, the page still gets a failure instead
// of waiting for ever.
Reply::~Reply() {
  if (!answered_) send(Json{{"ok", false}, {"error", "the command ended without an answer"}});
}

// Only the first answer counts. `dispatch` can therefore reject without knowing whether a plugin
// has already answered.
void Reply::send(const Json& answer) {
  if (answered_) return;
  answered_ = true;
  if (!job_) return;  // the page is gone or gave up on the call
  // Invalid UTF-8 is replaced, because a throw from `dump` would end the process when the
  // destructor is the sender.
  const std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The job reads the buffer after this method has returned, so the job owns it and deletes it
  // with itself.
  auto* body = new QBuffer(job_);
  body->setData(QByteArray::fromStdString(text));
  job_->reply("application/json", body);
}

void Reply::resolve(const Json& value) { send(Json{{"ok", true}, {"value", value}}); }
void Reply::reject(const std::string& error) { send(Json{{"ok", false}, {"error", error}}); }

std::string origin_of(const std::string& uri) {
  std::string_view u(uri);
  auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto host_end = u.find_first_of("/?#", scheme_end + 3);
  return std::string(u.substr(0, host_end));
}

bool handle_own_command(App&, const std::string& command, const ReplyPtr& reply) {
  static constexpr std::string_view own = "system_idle_seconds";
  if (command.size() != own.size() || command != own) return false;
  reply->resolve(Json::parse(idle_answer(platform::idle_milliseconds())));
  return true;
}

namespace {

bool same_key(const std::string& a, const std::string& b) {
  // The lengths are compared first because `sodium_memcmp` reads the same count from both. Its
  // time does not depend on where the bytes differ.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void dispatch(App& app, const std::string& cmd, Json args, const std::string& origin, const ReplyPtr& reply) {
  if (!cmd.starts_with("plugin:")) {
    if (!handle_own_command(app, cmd, reply)) reply->reject("command " + cmd + " not found");
    return;
  }
  const OriginKind kind = origin == kOrigin ? OriginKind::Local : OriginKind::Remote;
  Call call;
  call.access = app.config.acl->check(cmd, app.config.window.label, kind);
  if (!call.access.admitted) {
    reply->reject(acl_refusal(cmd));
    return;
  }
  const auto bar = cmd.find('|');
  // In "plugin:store|get" the bar is at 12, so the name is the 12 - 7 = 5 characters "store" and
  // the command is "get". Without a bar the whole rest is the name and the command stays empty.
  const std::string ns = cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  call.command = bar == std::string::npos ? "" : cmd.substr(bar + 1);
  call.key = cmd;
  call.args = args.is_object() ? std::move(args) : Json::object();
  call.reply = reply;
  Plugin* p = app.plugin(ns);
  // A handler returns false for a command it does not know. One that returns true may answer later
  // through the shared reply.
  if (!p || !p->handle || !p->handle(app, call)) reply->reject("command " + cmd + " not found");
}

}  // namespace

void handle_bridge_request(App& app, QWebEngineUrlRequestJob* job) {
  auto reply = std::make_shared<Reply>(job);
  if (job->requestMethod() != "GET") {
    reply->reject("invalid command message");
    return;
  }
  const QByteArray query = job->requestUrl().query(QUrl::FullyDecoded).toUtf8();
  // Bad JSON gives a discarded value here instead of an exception, and that value fails the object
  // test below.
  Json msg = Json::parse(query.begin(), query.end(), nullptr, false);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply->reject("invalid command message");
    return;
  }
  const std::string cmd = msg["cmd"].get<std::string>();
  const auto headers = job->requestHeaders();
  const std::string key = headers.value("X-Kavix-Key", headers.value("x-kavix-key")).toStdString();
  if (!same_key(key, app.invoke_key)) {
    reply->reject("command " + cmd + " refused: invalid invoke key");
    return;
  }
  // The origin of the document that made the call, as the engine reports it.
  const std::string origin = origin_of(job->initiator().toString(QUrl::RemovePath).toStdString());
  dispatch(app, cmd, msg.contains("args") ? msg["args"] : Json::object(), origin, reply);
}

void App::register_plugin(Plugin p) {
  // A plugin with a known name is replaced in place, so its hooks keep their turn in the
  // registration order.
  for (auto& existing : plugins)
    if (existing.name == p.name) {
      existing = std::move(p);
      return;
    }
  plugins.push_back(std::move(p));
}

// The result points into `plugins`. Registering another plugin can move the elements, so do not
// keep it.
Plugin* App::plugin(const std::string& name) {
  for (auto& p : plugins)
    if (p.name == name) return &p;
  return nullptr;
}

int App::add_resource(std::shared_ptr<Resource> r) {
  const int rid = next_rid++;
  resources[rid] = std::move(r);
  return rid;
}

void App::dispatch_to(int handler, const std::string& event, int id, const Json& payload) {
  if (!page) return;
  const Json e{{"event", event}, {"id", id}, {"payload", payload}};
  // The payload stands in the script as a JSON literal. The && guard makes the script do nothing
  // in a page without the host object.
  const std::string script = "window.__KAVIX_HOST__&&window.__KAVIX_HOST__.dispatch(" + std::to_string(handler) + "," +
                             e.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  page->runJavaScript(QString::fromStdString(script));
}

void App::emit(const std::string& event, const Json& payload) {
  auto it = listeners.find(event);
  if (it == listeners.end()) return;
  // The loop runs over a copy, so a change to the listener list meanwhile cannot invalidate it.
  for (auto& l : std::vector<Listener>(it->second)) dispatch_to(l.handler, event, l.id, payload);
}

bool App::has_listeners(const std::string& event) const {
  auto it = listeners.find(event);
  return it != listeners.end() && !it->second.empty();
}

// Queued even when called on the application's own thread, so `fn` runs in a later turn of the
// event loop. The application object must already exist.
void App::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void App::close_window() {
  for (auto& p : plugins)
    if (p.on_close_requested) p.on_close_requested(*this);
  quit(0);
}

void App::quit(int code) {
  // The first call fixes the exit code. `quitting` also makes `run_event_loop` keep it.
  if (quitting) return;
  quitting = true;
  exit_code = code;
  QCoreApplication::exit(code);
}

}  // namespace kavix
