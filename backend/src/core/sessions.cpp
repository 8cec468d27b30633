/*
 * Keeps a map from ended session id to the time it ended, and answers lookups from memory. Rows
 * loaded from the database, notifications read by the background thread and direct calls all enter
 * through add(), which tells listeners only about ids it had not seen. The map and the listener
 * list have separate locks, so lookups never wait for a listener. start() loads once on the
 * caller's thread before the listening thread exists, and stop(), also run by the destructor,
 * joins it.
 */
#include "sessions.hpp"

#include "db.hpp"
#include "ids.hpp"
#include "log.hpp"

#include <chrono>

namespace kavix::backend {

namespace {
constexpr const char* kChannel = "kavix_session_ended";

// Reads the sessions ended within the memory window into the store.
void load_into(EndedSessions& store, db::Connection& c) {
  auto r = c.exec(
      "select id::text, extract(epoch from ended_at)::bigint from auth.ended_sessions "
      "where ended_at > now() - make_interval(secs => $1)",
      {std::to_string(kEndedSessionMemorySeconds)});
  // Passes the recorded end time, not the current one, so a reload does not lengthen how long an
  // id is remembered.
  for (int i = 0; i < r.rows(); ++i) store.add({r.get(i, 0)}, std::stoll(r.get(i, 1)));
}
}  // namespace

EndedSessions::~EndedSessions() { stop(); }

void EndedSessions::add(const std::vector<std::string>& session_ids, std::int64_t ended_at) {
  std::vector<std::string> fresh;
  {
    std::unique_lock lock(m_);
    for (const auto& id : session_ids) {
      // emplace keeps the first time seen: an id added at 1000 and again at 1005 stays at 1000 and
      // is not reported twice.
      auto [it, inserted] = ended_.emplace(id, ended_at);
      if (inserted) fresh.push_back(id);
    }
  }
  if (fresh.empty()) return;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(listeners_m_);
    // Listeners run on a copy with neither lock held, so one may call contains() or on_ended()
    // without deadlocking.
    listeners = listeners_;
  }
  for (const auto& l : listeners) l(fresh);
}

bool EndedSessions::contains(std::string_view session_id) const {
  std::shared_lock lock(m_);
  return ended_.find(std::string(session_id)) != ended_.end();
}

void EndedSessions::forget_before(std::int64_t cutoff) {
  std::unique_lock lock(m_);
  std::erase_if(ended_, [cutoff](const auto& e) { return e.second < cutoff; });
}

std::size_t EndedSessions::size() const {
  std::shared_lock lock(m_);
  return ended_.size();
}

// A listener hears only of later additions; register it before start() to receive the ids of the
// first load too.
void EndedSessions::on_ended(Listener listener) {
  std::lock_guard lock(listeners_m_);
  listeners_.push_back(std::move(listener));
}

void EndedSessions::start(const std::string& conninfo) {
  conninfo_ = conninfo;
  {
    db::Connection c(conninfo_);
    c.exec("delete from auth.ended_sessions where ended_at < now() - make_interval(secs => $1)",
           {std::to_string(kEndedSessionMemorySeconds)});
    load_into(*this, c);
  }
  // Cleared before the thread starts, or run() would leave its loop at once after an earlier
  // stop().
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void EndedSessions::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void EndedSessions::run() {
  using clock = std::chrono::steady_clock;
  while (!stopping_) {
    try {
      db::Connection c(conninfo_);
      c.exec("set application_name = 'kavix-session-listener'");
      // Listen first, then reload: what ends meanwhile comes both ways and counts once.
      c.exec(std::string("listen ") + kChannel);
      load_into(*this, c);
      auto last_sweep = clock::now();
      while (!stopping_) {
        const auto ended = c.notifications();
        // The payload is the session id; a malformed one cannot match a token's and is harmless.
        for (const auto& n : ended) add({n.payload}, now_seconds());
        // Reads again until no notification is left, before sweeping or waiting.
        if (!ended.empty()) continue;
        if (clock::now() - last_sweep > std::chrono::minutes(5)) {
          forget_before(now_seconds() - kEndedSessionMemorySeconds);
          c.exec("delete from auth.ended_sessions where ended_at < now() - make_interval(secs => $1)",
                 {std::to_string(kEndedSessionMemorySeconds)});
          last_sweep = clock::now();
        }
        c.wait_readable(std::chrono::milliseconds(200));
      }
    } catch (const std::exception& e) {
      if (stopping_) break;
      log::line("sessions", std::string("listening for ended sessions interrupted: ") + e.what());
      // Pauses about a second before reconnecting, in steps of 100 ms so that stop() is not held
      // up for the whole pause.
      for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace kavix::backend
