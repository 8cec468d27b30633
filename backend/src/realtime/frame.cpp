/*
 * Translates between wire frames and the Message and BinaryBroadcast structures, keeping no state
 * between calls. Decoders check the shape of a frame before they take anything from it and answer
 * nullopt when it is wrong, so a caller sees either a whole message or none. Text frames have two
 * layouts, chosen by Vsn on both the way in and the way out. Binary frames put the string lengths
 * in a fixed header, with the strings and then the payload packed behind it.
 */
#include "frame.hpp"

namespace kavix::backend::realtime {

namespace {

constexpr unsigned char kClientBroadcast = 3;
constexpr unsigned char kServerBroadcast = 4;

// A join_ref or ref: a string, or null. Anything else makes the frame malformed.
bool read_ref(const Json& j, std::optional<std::string>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

// Both branches are spelled as Json because the conditional needs one common type.
Json ref_json(const std::optional<std::string>& r) { return r ? Json(*r) : Json(nullptr); }

}  // namespace

std::optional<Vsn> parse_vsn(std::string_view text) {
  if (text.empty() || text == "1.0.0") return Vsn::v1;
  if (text == "2.0.0") return Vsn::v2;
  return std::nullopt;
}

std::optional<Message> decode_text(Vsn vsn, std::string_view frame) {
  Json j = Json::parse(frame, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  Message m;
  if (vsn == Vsn::v2) {
    // The array form is positional: join_ref, ref, topic, event, payload. A shorter or longer
    // array is refused.
    if (!j.is_array() || j.size() != 5) return std::nullopt;
    if (!read_ref(j[0], m.join_ref) || !read_ref(j[1], m.ref)) return std::nullopt;
    if (!j[2].is_string() || !j[3].is_string()) return std::nullopt;
    m.topic = j[2].get<std::string>();
    m.event = j[3].get<std::string>();
    m.payload = std::move(j[4]);
  } else {
    if (!j.is_object()) return std::nullopt;
    auto topic = j.find("topic");
    auto event = j.find("event");
    if (topic == j.end() || !topic->is_string() || event == j.end() || !event->is_string()) return std::nullopt;
    m.topic = topic->get<std::string>();
    m.event = event->get<std::string>();
    // An absent reference is accepted and stays unset; one of the wrong type refuses the frame.
    if (auto r = j.find("ref"); r != j.end() && !read_ref(*r, m.ref)) return std::nullopt;
    if (auto r = j.find("join_ref"); r != j.end() && !read_ref(*r, m.join_ref)) return std::nullopt;
    if (auto p = j.find("payload"); p != j.end()) m.payload = std::move(*p);
  }
  // Null becomes an empty object, but other types pass through unchanged, so handlers must still
  // check that the payload is an object.
  if (m.payload.is_null()) m.payload = Json::object();
  return m;
}

std::string encode_text(Vsn vsn, const Message& m) {
  if (vsn == Vsn::v2) {
    return Json::array({ref_json(m.join_ref), ref_json(m.ref), m.topic, m.event, m.payload}).dump();
  }
  return Json{{"topic", m.topic},
              {"event", m.event},
              {"payload", m.payload},
              {"ref", ref_json(m.ref)},
              {"join_ref", ref_json(m.join_ref)}}
      .dump();
}

std::string encode_text(Vsn vsn, const Message& m, std::string_view payload_json) {
  // Writing these through the JSON library supplies quotes and escapes, and turns an unset
  // reference into `null`. The payload is pasted in as it is, so it must already be one complete
  // JSON value.
  const std::string join_ref = ref_json(m.join_ref).dump(), ref = ref_json(m.ref).dump();
  const std::string topic = Json(m.topic).dump(), event = Json(m.event).dump();
  std::string out;
  // The keys and punctuation of the longer, object form take 49 bytes, so 64 spare ones are enough
  // for a single allocation.
  out.reserve(payload_json.size() + join_ref.size() + ref.size() + topic.size() + event.size() + 64);
  if (vsn == Vsn::v2) {
    out.append("[").append(join_ref).append(",").append(ref).append(",").append(topic).append(",").append(event);
    out.append(",").append(payload_json).append("]");
    return out;
  }
  // The object form's keys in the order the JSON library writes them.
  out.append(R"({"event":)").append(event).append(R"(,"join_ref":)").append(join_ref);
  out.append(R"(,"payload":)").append(payload_json).append(R"(,"ref":)").append(ref);
  out.append(R"(,"topic":)").append(topic).append("}");
  return out;
}

std::optional<BinaryBroadcast> decode_binary_push(std::string_view f) {
  constexpr std::size_t header = 7;
  if (f.size() < header || static_cast<unsigned char>(f[0]) != kClientBroadcast) return std::nullopt;
  std::size_t lens[5];
  std::size_t total = header;
  for (int i = 0; i < 5; ++i) {
    // The cast matters where char is signed: a length byte of 200 would otherwise be added as -56.
    lens[i] = static_cast<unsigned char>(f[1 + i]);
    total += lens[i];
  }
  unsigned char encoding = static_cast<unsigned char>(f[6]);
  // Bytes beyond `total` are the payload, which may be empty. With lengths 1, 1, 5, 4 and 0,
  // `total` is 7 + 11 = 18 and the payload starts at offset 18.
  if (encoding > 1 || f.size() < total) return std::nullopt;
  std::size_t at = header;
  // Each call moves `at` forward, so the calls below must follow the order of the strings in the
  // frame.
  auto take = [&](std::size_t n) {
    std::string s(f.substr(at, n));
    at += n;
    return s;
  };
  BinaryBroadcast b;
  std::string join_ref = take(lens[0]);
  std::string ref = take(lens[1]);
  // A length of zero is how this layout says that a reference is absent.
  if (!join_ref.empty()) b.join_ref = join_ref;
  if (!ref.empty()) b.ref = ref;
  b.topic = take(lens[2]);
  b.event = take(lens[3]);
  std::string meta = take(lens[4]);
  if (!meta.empty()) {
    b.metadata = Json::parse(meta, nullptr, false);
    if (b.metadata.is_discarded() || !b.metadata.is_object()) return std::nullopt;
  }
  b.json = encoding == 1;
  b.payload = std::string(f.substr(at));
  // Checks the syntax without building a value, so on_binary can parse the payload later without
  // it failing. An empty payload marked as JSON is refused.
  if (b.json && !Json::accept(b.payload)) return std::nullopt;
  return b;
}

std::optional<std::string> encode_binary_broadcast(const BinaryBroadcast& b) {
  std::string meta = b.metadata.is_object() && !b.metadata.empty() ? b.metadata.dump() : std::string();
  // A length above 255 would wrap in its single byte and shift the strings after it, so no frame
  // is made.
  if (b.topic.size() > 255 || b.event.size() > 255 || meta.size() > 255) return std::nullopt;
  std::string out;
  out.reserve(5 + b.topic.size() + b.event.size() + meta.size() + b.payload.size());
  out.push_back(static_cast<char>(kServerBroadcast));
  out.push_back(static_cast<char>(b.topic.size()));
  out.push_back(static_cast<char>(b.event.size()));
  out.push_back(static_cast<char>(meta.size()));
  out.push_back(static_cast<char>(b.json ? 1 : 0));
  out += b.topic;
  out += b.event;
  out += meta;
  out += b.payload;
  return out;
}

Json broadcast_payload(const std::string& event, const Json& payload, const Json& metadata) {
  Json p{{"type", "broadcast"}, {"event", event}, {"payload", payload}};
  // The key is left out rather than sent empty when there is no metadata.
  if (metadata.is_object() && !metadata.empty()) p["meta"] = metadata;
  return p;
}

}  // namespace kavix::backend::realtime
