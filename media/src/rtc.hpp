// The media plane: the native WebRTC library behind a small interface that carries no WebRTC
// header, so the signalling side compiles without it. Each participant has one Peer holding its two
// peer connections: the publisher connection (the client offers, the server answers) and the
// subscriber connection (the server offers). Every call returns at once; results and events are
// handed to the `Post` function given to the engine, which runs them on the signalling side.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kavix::media::rtc {

enum class Target { publisher = 0, subscriber = 1 };

struct Candidate {
  std::string mid;
  int mline_index = 0;
  std::string line;  // "candidate:..."
};

// A track received on a publisher connection, ready to be re-sent to any number of subscribers.
class Forward {
 public:
  virtual ~Forward() = default;
  virtual bool video() const = 0;
  // Loudness of the last few hundred milliseconds (root mean square, 0..1); 0 for video.
  virtual double level() const = 0;
};
using ForwardPtr = std::shared_ptr<Forward>;

using Post = std::function<void(std::function<void()>)>;

struct PeerEvents {
  std::function<void(Target, Candidate)> candidate;
  // A track arrived on the publisher connection; `track_id` is the id the client gave it.
  std::function<void(std::string track_id, ForwardPtr)> track;
  // The client stopped sending that track (it was unpublished).
  std::function<void(std::string track_id)> track_removed;
  // A message on one of the publisher connection's data channels (`_reliable`, `_lossy`).
  std::function<void(std::string label, std::string bytes)> data;
  // A connection failed or closed by itself.
  std::function<void(Target)> failed;
};

using SdpDone = std::function<void(std::string sdp, std::string error)>;

class Peer {
 public:
  virtual ~Peer() = default;
  // Publisher connection: applies the client's offer and answers it.
  virtual void answer(std::string offer, SdpDone done) = 0;
  virtual void add_candidate(Target target, Candidate c) = 0;
  // Subscriber connection: adds or removes a forwarded track (local id `track_sid`, stream id
  // `stream_id`), then `offer` makes the offer that carries the changes and `accept` applies its answer.
  virtual void add_track(std::string track_sid, ForwardPtr track, std::string stream_id) = 0;
  virtual void remove_track(std::string track_sid) = 0;
  virtual void offer(SdpDone done) = 0;
  virtual void accept(std::string answer, std::function<void(std::string error)> done) = 0;
  // Sends on the publisher connection's data channel of that label, when it is open.
  virtual void send_data(std::string label, std::string bytes) = 0;
  // Closes both connections and lets go of every track; no event follows.
  virtual void close() = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::shared_ptr<Peer> peer(PeerEvents events) = 0;
};

// One set of WebRTC threads, one audio device that pulls playout (so that received audio is decoded
// and can be forwarded) and one connection factory, with network candidates on loopback only.
std::unique_ptr<Engine> make_engine(Post post);

}  // namespace kavix::media::rtc
