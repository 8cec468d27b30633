// The message bridge: every page call arrives on the "kavix" channel as { cmd, args, key } and is
// answered with { ok, value } or { ok: false, error }.
#include <sodium.h>

#include "src/app.hpp"
#include "src/idle.hpp"
#include "src/platform/platform.hpp"

namespace kavix {

Reply::Reply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

Reply::~Reply() {
  if (reply_) send(Json{{"ok", false}, {"error", "the command ended without an answer"}});
  g_object_unref(context_);
}

void Reply::send(const Json& answer) {
  if (!reply_) return;
  const std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  JSCValue* v = jsc_value_new_from_json(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

void Reply::resolve(const Json& value) { send(Json{{"ok", true}, {"value", value}}); }
void Reply::reject(const std::string& error) { send(Json{{"ok", false}, {"error", error}}); }

std::string origin_of(const char* uri) {
  if (!uri) return {};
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
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void dispatch(App& app, const std::string& cmd, Json args, const ReplyPtr& reply) {
  if (!cmd.starts_with("plugin:")) {
    if (!handle_own_command(app, cmd, reply)) reply->reject("command " + cmd + " not found");
    return;
  }
  const std::string origin = origin_of(webkit_web_view_get_uri(app.view));
  const OriginKind kind = origin == kOrigin ? OriginKind::Local : OriginKind::Remote;
  Call call;
  call.access = app.config.acl->check(cmd, app.config.window.label, kind);
  if (!call.access.admitted) {
    reply->reject(acl_refusal(cmd));
    return;
  }
  const auto bar = cmd.find('|');
  const std::string ns = cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  call.command = bar == std::string::npos ? "" : cmd.substr(bar + 1);
  call.key = cmd;
  call.args = args.is_object() ? std::move(args) : Json::object();
  call.reply = reply;
  Plugin* p = app.plugin(ns);
  if (!p || !p->handle || !p->handle(app, call)) reply->reject("command " + cmd + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw, gpointer data) {
  auto& app = *static_cast<App*>(data);
  auto reply = std::make_shared<Reply>(raw, jsc_value_get_context(value));
  char* text = jsc_value_to_json(value, 0);
  Json msg = text ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply->reject("invalid command message");
    return TRUE;
  }
  const std::string cmd = msg["cmd"].get<std::string>();
  if (!msg.contains("key") || !msg["key"].is_string() || !same_key(msg["key"].get<std::string>(), app.invoke_key)) {
    reply->reject("command " + cmd + " refused: invalid invoke key");
    return TRUE;
  }
  dispatch(app, cmd, msg.contains("args") ? msg["args"] : Json::object(), reply);
  return TRUE;
}

}  // namespace

void install_bridge(App& app) {
  webkit_user_content_manager_register_script_message_handler_with_reply(app.content, "kavix", nullptr);
  g_signal_connect(app.content, "script-message-with-reply-received::kavix", G_CALLBACK(on_message), &app);
}

void App::register_plugin(Plugin p) {
  for (auto& existing : plugins)
    if (existing.name == p.name) {
      existing = std::move(p);
      return;
    }
  plugins.push_back(std::move(p));
}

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
  if (!view) return;
  const Json e{{"event", event}, {"id", id}, {"payload", payload}};
  const std::string script = "window.__KAVIX_HOST__&&window.__KAVIX_HOST__.dispatch(" + std::to_string(handler) +
                             "," + e.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::emit(const std::string& event, const Json& payload) {
  auto it = listeners.find(event);
  if (it == listeners.end()) return;
  for (auto& l : std::vector<Listener>(it->second)) dispatch_to(l.handler, event, l.id, payload);
}

bool App::has_listeners(const std::string& event) const {
  auto it = listeners.find(event);
  return it != listeners.end() && !it->second.empty();
}

void App::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void App::close_window() {
  for (auto& p : plugins)
    if (p.on_close_requested) p.on_close_requested(*this);
  quit(0);
}

void App::quit(int code) {
  if (quitting) return;
  quitting = true;
  exit_code = code;
  gtk_main_quit();
}

}  // namespace kavix
