// The REST service's process state: the schema cache and the listener that keeps it current.
#pragma once

#include "../core/app.hpp"
#include "schema.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace kavix::backend::rest {

struct State {
  std::mutex m;
  std::shared_ptr<const Schema> schema;
  std::chrono::steady_clock::time_point loaded{};
  // `NOTIFY pgrst, 'reload schema'` (listener.cpp).
  std::thread listener;
  std::atomic<bool> stopping{false};
  // rest::stop ends the listener; should start-up fail before that, it ends here.
  ~State() {
    stopping = true;
    if (listener.joinable()) listener.join();
  }
};

// Starts listening for reload requests on a connection of its own; it reconnects when the
// connection breaks and reads the catalogue again then, since a request may have been missed.
void start_listener(App& app);
void stop_listener(App& app);

}  // namespace kavix::backend::rest
