// Handing a change's frames to the sockets: each socket gets its own frame, and a socket's frames
// keep the order of the changes however many threads run the event loop.
#include "../src/realtime/state.hpp"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace kavix::backend::realtime;

namespace {

// Keeps the encoded frames and decodes them only when asked. Frames may arrive on any thread of
// the pool, so both methods take the lock.
class RecordingSink : public Sink {
 public:
  explicit RecordingSink(Vsn v) : vsn_(v) {}
  Vsn vsn() const override { return vsn_; }
  void send(Outgoing frame) override {
    std::lock_guard lock(m_);
    frames_.push_back(std::move(frame));
  }
  std::vector<Message> messages() {
    std::lock_guard lock(m_);
    std::vector<Message> out;
    // Each frame is decoded in the sink's own protocol version, so one encoded for the other
    // version would not read back as expected.
    for (const auto& f : frames_) out.push_back(*decode_text(vsn_, f.data));
    return out;
  }

 private:
  Vsn vsn_;
  std::mutex m_;
  std::vector<Outgoing> frames_;
};

// Keeps the sink under its concrete type, so the test can read the recorded messages that the Sink
// interface does not offer.
struct Subscriber {
  std::shared_ptr<RecordingSink> sink;
  std::shared_ptr<Join> join;
};

std::vector<Subscriber> subscribers(int count) {
  std::vector<Subscriber> out;
  for (int i = 0; i < count; ++i) {
    // Every third socket speaks v1: of 60 subscribers 20 use v1 and 40 use v2, so each change must
    // be encoded both ways.
    const Vsn v = i % 3 == 0 ? Vsn::v1 : Vsn::v2;
    auto sink = std::make_shared<RecordingSink>(v);
    auto join = std::make_shared<Join>();
    join->sink = sink;
    join->vsn = v;
    // Topic and join_ref differ for each socket, so a frame given to the wrong one is noticed.
    join->topic = "realtime:room-" + std::to_string(i);
    join->join_ref = std::to_string(i + 1);
    out.push_back({sink, join});
  }
  return out;
}

// Every change to every subscriber; the payload names the change.
void hand_out_changes(State& st, const std::vector<Subscriber>& subs, int changes) {
  for (int c = 0; c < changes; ++c) {
    // All deliveries of one change share this text; only the ids around it belong to the single
    // delivery. Change 3 carries the ids 3 and 103.
    auto data = std::make_shared<const std::string>(Json{{"change", c}}.dump());
    std::vector<Delivery> out;
    for (const auto& s : subs) out.push_back({s.sink, s.join, {c, 100 + c}, data});
    hand_out(st, std::move(out));
  }
}

// Frame number c must carry change c, so a lost, repeated or swapped frame fails. The count is
// asserted first because the loop indexes up to it.
void expect_in_order(const std::vector<Subscriber>& subs, int changes) {
  for (const auto& s : subs) {
    auto got = s.sink->messages();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(changes)) << s.join->topic;
    for (int c = 0; c < changes; ++c) {
      const auto& m = got[static_cast<std::size_t>(c)];
      EXPECT_EQ(m.topic, s.join->topic);
      EXPECT_EQ(m.join_ref, s.join->join_ref);
      EXPECT_FALSE(m.ref);
      EXPECT_EQ(m.event, "postgres_changes");
      EXPECT_EQ(m.payload, (Json{{"ids", {c, 100 + c}}, {"data", {{"change", c}}}})) << s.join->topic;
    }
  }
}

TEST(RealtimeFeed, KeepsEachSocketsFramesInOrderAcrossTheEventLoopsThreads) {
  // Declared before the state, so the strands in its lanes are destroyed while their event loop
  // still exists.
  boost::asio::io_context io;
  State st;
  // A strand runs its handlers one at a time and in the order they were posted, even with six
  // threads on the loop. A socket's order therefore holds as long as all its frames go through one
  // lane.
  for (int i = 0; i < 8; ++i) st.lanes.push_back(boost::asio::make_strand(io));
  auto subs = subscribers(60);
  // Without this guard the threads could find no work and leave run() before the first change is
  // handed out.
  auto guard = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back([&io] { io.run(); });
  hand_out_changes(st, subs, 200);
  guard.reset();  // run() returns once every handed-out frame was delivered
  for (auto& t : threads) t.join();
  expect_in_order(subs, 200);
}

// A socket that lives on one loop and notes the threads its frames were handed over on.
class HomedSink : public RecordingSink {
 public:
  HomedSink(Vsn v, const boost::asio::io_context& home) : RecordingSink(v), home_(&home) {}
  const boost::asio::execution_context* home() const override { return home_; }
  void deliver(Outgoing frame) override {
    {
      // Held only for the insert. This mutex is separate from the base class's private one, which
      // send() takes afterwards.
      std::lock_guard lock(m_);
      threads_.insert(std::this_thread::get_id());
    }
    send(std::move(frame));
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(m_);
    return threads_;
  }

 private:
  const boost::asio::execution_context* home_;
  std::mutex m_;
  std::set<std::thread::id> threads_;
};

TEST(RealtimeFeed, HandsEachSocketItsFramesOnTheThreadOfItsOwnLoop) {
  // Three loops of one thread each; every socket's frames are handed over on its loop's thread
  // (where it writes them without waking another), and in order.
  constexpr int kLoops = 3;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;
  std::vector<boost::asio::io_context*> raw;
  for (int i = 0; i < kLoops; ++i)
    raw.push_back(loops.emplace_back(std::make_unique<boost::asio::io_context>(1)).get());
  State st;
  make_lanes(st, raw);
  // The lanes must split evenly among the loops.
  ASSERT_EQ(st.lanes.size() % kLoops, 0u);
  std::vector<Subscriber> subs;
  std::vector<std::shared_ptr<HomedSink>> homed;
  for (int i = 0; i < 30; ++i) {
    // Socket i lives on loop i % 3, the same rule the final check uses to find the expected
    // thread.
    auto sink = std::make_shared<HomedSink>(Vsn::v2, *raw[i % kLoops]);
    auto join = std::make_shared<Join>();
    join->sink = sink;
    join->vsn = Vsn::v2;
    join->topic = "realtime:room-" + std::to_string(i);
    join->join_ref = std::to_string(i + 1);
    subs.push_back({sink, join});
    homed.push_back(sink);
  }
  // Sized before the threads start, so each one writes only its own element and needs no lock. The
  // joins below make the values readable here.
  std::vector<std::thread::id> ids(kLoops);
  std::vector<std::thread> threads;
  {
    // The guards keep the loops running while changes are still being handed out. They go away at
    // the end of this block, and the joins must come after that or they would wait for ever.
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards;
    for (auto* l : raw) guards.push_back(boost::asio::make_work_guard(*l));
    for (int i = 0; i < kLoops; ++i)
      threads.emplace_back([&, i] {
        ids[static_cast<std::size_t>(i)] = std::this_thread::get_id();
        raw[static_cast<std::size_t>(i)]->run();
      });
    hand_out_changes(st, subs, 50);
  }  // run() returns once every handed-out frame was delivered
  for (auto& t : threads) t.join();
  expect_in_order(subs, 50);
  // Comparing whole sets demands exactly one thread per socket: socket 4 must have seen only the
  // thread of loop 1.
  for (std::size_t i = 0; i < homed.size(); ++i)
    EXPECT_EQ(homed[i]->threads(), std::set<std::thread::id>{ids[i % kLoops]}) << "socket " << i;
}

// With no lanes the frames are delivered before hand_out returns, so the check can follow at once
// with nothing to join.
TEST(RealtimeFeed, SendsDirectlyWithoutAnEventLoop) {
  State st;
  auto subs = subscribers(4);
  hand_out_changes(st, subs, 3);
  expect_in_order(subs, 3);
}

}  // namespace
