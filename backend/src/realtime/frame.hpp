// Phoenix channel framing: the JSON object form (vsn 1.0.0), the JSON array form (vsn 2.0.0) and the
// binary broadcast frames of vsn 2.0.0. Pure functions; the socket layer decides what to do with them.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kavix::backend::realtime {

using Json = nlohmann::json;

enum class Vsn { v1, v2 };

// "1.0.0" and "2.0.0"; a missing vsn means 1.0.0, as in Phoenix. Anything else is refused.
std::optional<Vsn> parse_vsn(std::string_view text);

struct Message {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  Json payload = Json::object();
};

// A text frame from the client; nullopt when it is not a well-formed message of that version.
std::optional<Message> decode_text(Vsn vsn, std::string_view frame);
std::string encode_text(Vsn vsn, const Message& message);
// The same frame, with the payload given as JSON text (and `message.payload` ignored): a payload
// written once can go to many sockets without being copied and written again for each.
std::string encode_text(Vsn vsn, const Message& message, std::string_view payload_json);

// A user broadcast carried in a binary frame. `json` tells whether `payload` holds UTF-8 JSON text or
// raw bytes; `metadata` is a JSON object or null when the frame carried none.
struct BinaryBroadcast {
  std::optional<std::string> join_ref;  // only in client pushes
  std::optional<std::string> ref;       // only in client pushes
  std::string topic;
  std::string event;
  Json metadata;
  bool json = true;
  std::string payload;
};

// Client push, kind 3: header of 7 bytes (kind, five lengths, encoding), the five strings, the payload.
std::optional<BinaryBroadcast> decode_binary_push(std::string_view frame);
// Server broadcast, kind 4: header of 5 bytes (kind, three lengths, encoding), three strings, the
// payload. nullopt when a string is longer than a length byte can say.
std::optional<std::string> encode_binary_broadcast(const BinaryBroadcast& b);

// The client-visible broadcast payload {type, event, payload[, meta]} of a JSON-encoded broadcast.
Json broadcast_payload(const std::string& event, const Json& payload, const Json& metadata = nullptr);

}  // namespace kavix::backend::realtime
