// Notifications: permission is always granted; `notify` shows a desktop notification.
#include <libnotify/notify.h>

#include "src/app.hpp"
#include "src/serial_queue.hpp"

namespace kavix {

namespace {
SerialQueue& notifier() {
  static SerialQueue q;
  return q;
}

void notify(App&, Call& c) {
  const Json opts = c.args.contains("options") ? c.args["options"] : c.args;
  if (!opts.is_object() || !opts.contains("title") || !opts["title"].is_string()) {
    c.reply->reject("a notification needs a title");
    return;
  }
  const std::string title = opts["title"].get<std::string>();
  const std::string body = opts.contains("body") && opts["body"].is_string() ? opts["body"].get<std::string>() : "";
  // Shown from a worker thread of its own (the desktop's notification service may be slow to
  // answer); the answer goes back to the page from the main thread.
  notifier().push([title, body, reply = std::move(c.reply)]() mutable {
    NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    GError* err = nullptr;
    const bool shown = notify_notification_show(n, &err);
    g_object_unref(n);
    const std::string why = shown ? "" : (err ? err->message : "unknown error");
    g_clear_error(&err);
    App::post([reply = std::move(reply), shown, why] {
      if (shown)
        reply->resolve(nullptr);
      else
        reply->reject("the notification could not be shown: " + why);
    });
  });
}

void granted(App&, Call& c) { c.reply->resolve("granted"); }

}  // namespace

Plugin notification_plugin() {
  return command_plugin("notification",
                        by_name({{"is_permission_granted", [](App&, Call& c) { c.reply->resolve(true); }},
                                 {"request_permission", granted},
                                 {"permission_state", granted},
                                 {"check_permissions",
                                  [](App&, Call& c) {
                                    c.reply->resolve(Json{{"display", "granted"}});
                                  }},
                                 {"notify", notify},
                                 {"show", notify}},
                                reject_not_implemented));
}

}  // namespace kavix
