// Login sessions that have ended (signed out, ended by an administrator, dropped on a stolen refresh
// token), kept in memory so that every service refuses their access tokens without asking the
// database. The database is the source: a trigger on auth.sessions records each ended session in
// auth.ended_sessions and notifies it; the store is loaded at start and kept current by a listener,
// and this process's own sign-outs are recorded at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kavix::backend {

// Access tokens live this long (auth issues them); an ended session is remembered a minute longer.
inline constexpr int kAccessTokenSeconds = 3600;
inline constexpr int kEndedSessionMemorySeconds = kAccessTokenSeconds + 60;

class EndedSessions {
 public:
  EndedSessions() = default;
  ~EndedSessions();
  EndedSessions(const EndedSessions&) = delete;
  EndedSessions& operator=(const EndedSessions&) = delete;

  using Listener = std::function<void(const std::vector<std::string>& session_ids)>;

  // Records sessions ended at `ended_at` (seconds since the epoch) and tells the listeners about
  // those not known before.
  void add(const std::vector<std::string>& session_ids, std::int64_t ended_at);
  bool contains(std::string_view session_id) const;
  // Forgets sessions ended before `cutoff`: no access token of theirs is still valid.
  void forget_before(std::int64_t cutoff);
  std::size_t size() const;
  // Called (outside the store's lock) with the ids each add() learnt.
  void on_ended(Listener listener);

  // Loads the ended sessions whose tokens may still be valid from the database at `conninfo`
  // (throws db::Error), then keeps the store current from a thread listening to the database's
  // notifications, which reconnects and reloads after a lost connection.
  void start(const std::string& conninfo);
  void stop();

 private:
  void run();
  std::string conninfo_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::shared_mutex m_;
  std::unordered_map<std::string, std::int64_t> ended_;
  std::mutex listeners_m_;
  std::vector<Listener> listeners_;
};

}  // namespace kavix::backend
