/*
 * Checks that tasks run in push order on a thread other than the pusher's, that drain() blocks
 * until the running task is done, and that destroying the queue first runs what is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "src/serial_queue.hpp"

using namespace kavix;

TEST(SerialQueue, RunsTasksInOrderOffTheCallersThread) {
  SerialQueue q;
  std::vector<int> order;  // touched by the worker only until drain() returns
  std::atomic<bool> elsewhere{true};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 200; ++i)
    q.push([&, i] {
      if (std::this_thread::get_id() == caller) elsewhere = false;
      order.push_back(i);
    });
  q.drain();
  // Asserted, since a short vector would let the loop below read past its end.
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(elsewhere);
}

TEST(SerialQueue, DrainWaitsForTheTaskBeingRun) {
  SerialQueue q;
  std::atomic<bool> done{false};
  q.push([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow write
    done = true;
  });
  q.drain();
  EXPECT_TRUE(done);
  q.drain();  // nothing queued: returns at once
}

TEST(SerialQueue, RunsWhatIsLeftBeforeItEnds) {
  // Outlives the queue, whose leftover tasks still write to it.
  std::atomic<int> ran{0};
  {
    SerialQueue q;
    for (int i = 0; i < 20; ++i) q.push([&] { ++ran; });
  }
  EXPECT_EQ(ran, 20);
}
