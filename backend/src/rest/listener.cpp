/*
 * Keeps one background thread on a database connection of its own, which turns notifications into
 * schema cache reloads and reconnects after errors until the `stopping` flag ends it.
 */
#include "state.hpp"

#include "../core/app.hpp"
#include "../core/log.hpp"

#include <chrono>

namespace kavix::backend::rest {

namespace {

// PostgREST's channel: an empty payload or 'reload schema' reads the catalogue again.
bool asks_reload(std::string_view payload) { return payload.empty() || payload == "reload schema"; }

void run(App& app) {
  State& st = *app.rest;
  bool first = true;
  while (!st.stopping) {
    try {
      db::Connection c(app.pool->conninfo());
      c.exec("set application_name = 'kavix-schema-listener'");
      c.exec("listen pgrst");
      // Notifications sent while disconnected are lost, so a reconnect reloads once; listening
      // first leaves no gap between the two.
      if (!first) reload_schema(app);
      first = false;
      while (!st.stopping) {
        bool reload = false;
        // Notifications that arrived together collapse into one reload.
        for (const auto& n : c.notifications()) reload = reload || asks_reload(n.payload);
        if (reload) reload_schema(app);
        c.wait_readable(std::chrono::milliseconds(200));
      }
    } catch (const std::exception& e) {
      if (st.stopping) break;
      log::line("rest", std::string("schema listener interrupted: ") + e.what());
      // The one-second pause is cut into 100 ms steps so a stop need not wait it out.
      for (int i = 0; i < 10 && !st.stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

void start_listener(App& app) {
  // Cleared before the thread starts, or `run` could return at once.
  app.rest->stopping = false;
  app.rest->listener = std::thread([&app] { run(app); });
}

void stop_listener(App& app) {
  if (!app.rest) return;
  app.rest->stopping = true;
  if (app.rest->listener.joinable()) app.rest->listener.join();
}

}  // namespace kavix::backend::rest
