// The realtime service's shared state: who has joined which topic, what they subscribed to, who is
// present, and the change feed's thread.
#pragma once

#include "../core/app.hpp"
#include "../core/ids.hpp"
#include "filter.hpp"
#include "frame.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kavix::backend::realtime {

// One frame on its way to a client.
struct Outgoing {
  bool binary = false;
  std::string data;
};

// The sending side of a socket, as the rest of the service sees it.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Vsn vsn() const = 0;
  // Thread-safe; frames leave in the order they were queued.
  virtual void send(Outgoing frame) = 0;
  // As send, for a caller on a thread of the service's event loop: an idle socket takes the frame on
  // that thread at once instead of waking another one for it.
  virtual void deliver(Outgoing frame) { send(std::move(frame)); }
  // The loop the socket runs on; null when it runs on none.
  virtual const boost::asio::execution_context* home() const { return nullptr; }
  // Thread-safe: asks the socket to close soon the channels whose token expired or whose login
  // session ended.
  virtual void recheck() {}
};

struct Binding {
  long id = 0;
  std::string event;  // "*", "INSERT", "UPDATE" or "DELETE"
  std::string schema;
  std::string table;  // "*" for every table of the schema
  Filter filter;
};

// One join of a topic on a socket, identified by its join reference.
struct Join {
  std::weak_ptr<Sink> sink;
  Vsn vsn = Vsn::v2;
  std::string topic;     // as the client names it: "realtime:room1"
  std::string subtopic;  // without the "realtime:" prefix
  std::string join_ref;
  bool is_private = false;
  bool self = false;
  bool ack = false;
  bool presence_enabled = false;
  std::string presence_key;
  std::vector<Binding> bindings;

  // Changed by access-token updates; read by the change feed.
  mutable std::mutex m;
  Claims claims;
  std::optional<std::int64_t> exp;  // the token's expiry, seconds since the epoch
  bool may_broadcast = true;
  bool may_track = true;

  // Guarded by State::m.
  bool presence_state_sent = false;
  bool gone = false;

  std::string topic_key() const { return (is_private ? "private:" : "public:") + topic; }
  Claims current_claims() const {
    std::lock_guard lock(m);
    return claims;
  }
  bool expired(std::int64_t now) const {
    std::lock_guard lock(m);
    return exp && *exp <= now;
  }
  void send(Message msg) const;
  void send_raw(Outgoing frame) const;
};

struct Meta {
  std::string phx_ref;
  Json payload;
  const Join* owner = nullptr;
};

// One subscription of the table index: a join and the positions of its bindings on that table.
struct TableSub {
  std::shared_ptr<Join> join;
  std::vector<std::size_t> bindings;
};

struct State {
  App* app = nullptr;
  std::mutex m;
  // Keyed by Join::topic_key(): private and public channels of one name never meet.
  std::unordered_map<std::string, std::vector<std::shared_ptr<Join>>> members;
  std::unordered_map<std::string, std::map<std::string, std::vector<Meta>>> presence;
  // "schema.table" (or "schema.*") -> subscriptions.
  std::unordered_map<std::string, std::vector<TableSub>> by_table;

  std::atomic<long> next_binding_id{1};
  std::atomic<std::uint64_t> next_phx_ref{1};

  std::thread feed;
  std::atomic<bool> stopping{false};
  // The change feed hands its frames to the sockets from the event loop, a socket always through the
  // same lane, so that its frames keep the order of the changes. Empty without an event loop. Lane
  // i runs on loop `lane_loops[i % lane_loops.size()]`, and a socket's lane is one on its own loop.
  std::vector<boost::asio::strand<boost::asio::io_context::executor_type>> lanes;
  std::vector<const boost::asio::execution_context*> lane_loops;
};

// Spreads the lanes over the event loop's threads (loops), as many on each.
void make_lanes(State& st, const std::vector<boost::asio::io_context*>& loops);

// Registry operations (registry.cpp). All take State::m themselves.
void add_join(State& st, const std::shared_ptr<Join>& join);
// Removes the join from every index and tells the topic's members that its presences left.
void remove_join(State& st, const std::shared_ptr<Join>& join);
// Sends the topic's presence state to the join and marks it as having received one.
void send_presence_state(State& st, Join& join);
// Tracks (payload) or untracks (nullopt) the join's presence and sends the diff to the topic.
void set_presence(State& st, const std::shared_ptr<Join>& join, std::optional<Json> payload);
// Members of a topic other than `sender` (or including it when `include_sender`).
std::vector<std::shared_ptr<Join>> topic_members(State& st, const std::string& topic_key, const Join* sender,
                                                 bool include_sender);
// Delivers a broadcast to the members of a topic.
void fan_out_broadcast(State& st, const std::string& topic_key, const Join* sender, bool include_sender,
                       const std::string& event, const Json& json_payload, const std::string* raw_payload,
                       const Json& metadata);

// One socket's copy of a change: its channel, the subscription ids and the payload written once
// for every subscriber of its role.
struct Delivery {
  std::shared_ptr<Sink> sink;
  std::shared_ptr<Join> join;
  std::vector<long> ids;
  std::shared_ptr<const std::string> data;  // the "data" object as JSON text
};

// The change feed (feed.cpp).
// Hands a change's frames to their sockets through the lanes (directly without an event loop); the
// frames of one socket leave in the order of the calls.
void hand_out(State& st, std::vector<Delivery> out);
void start_feed(State& st);
void stop_feed(State& st);

}  // namespace kavix::backend::realtime
