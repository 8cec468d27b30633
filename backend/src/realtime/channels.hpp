// The channel-join protocol of one socket, apart from the socket that carries it: the socket hands
// each decoded message in and sends what the protocol pushes back, in order, from its strand.
#pragma once

#include "state.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavix::backend::realtime {

inline constexpr std::string_view kTopicPrefix = "realtime:";

// The identity behind a token, as the front door would judge a request carrying the socket's API key
// and that token as its bearer. Throws jwt::AuthError.
Claims claims_for(const App& app, const std::string& apikey, const std::optional<std::string>& token);

struct Access {
  bool join = false, broadcast = false, presence = false;
};

// What the caller may do on a private topic, decided by realtime.can_access under its own role. The
// join's presence key is named to the rules in realtime.presence_key, so a rule can insist that a
// member announces presence only under its own identity.
Access private_access(App& app, const Claims& claims, const std::string& subtopic,
                      const std::string& presence_key = {});

// The topics one socket has joined, by topic. Not thread-safe: used only on the socket's strand.
class Channels {
 public:
  using Push = std::function<void(Outgoing)>;
  Channels(State& st, Vsn vsn, std::string apikey, Claims key_claims, Push push);

  // The socket the joins deliver to (set once it is shared).
  void attach(std::weak_ptr<Sink> sink) { sink_ = std::move(sink); }
  void on_message(const Message& m);
  void on_binary(const BinaryBroadcast& b);
  // Closes the channels whose token expired or whose login session ended. Returns whether `only`
  // (when given) was closed.
  bool close_stale(const std::shared_ptr<Join>& only = nullptr);
  // Judges the joins of private topics again and closes those no longer allowed.
  void recheck_private();
  // The socket closed: every join leaves.
  void leave_all();

 private:
  void push(const Message& m);
  void reply(const Message& to, const char* status, Json response);
  void close_channel(const std::shared_ptr<Join>& join, const std::string& reason);
  const char* stale_reason(const Join& join) const;
  std::shared_ptr<Join> joined(const std::string& topic);
  void broadcast(const std::shared_ptr<Join>& join, const Message& m, const std::string& event, const Json& payload,
                 const std::string* raw, const Json& metadata);
  void on_presence(const std::shared_ptr<Join>& join, const Message& m);
  void on_access_token(const std::shared_ptr<Join>& join, const Message& m);
  void on_join(const Message& m);

  State& st_;
  Vsn vsn_;
  std::string apikey_;
  Claims key_claims_;
  Push push_;
  std::weak_ptr<Sink> sink_;
  std::map<std::string, std::shared_ptr<Join>> joins_;
};

}  // namespace kavix::backend::realtime
