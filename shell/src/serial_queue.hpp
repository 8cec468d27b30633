// Work that must leave the main thread but keep its order: tasks run one after another, in the
// order given, on one worker thread of the queue's own.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kavix {

class SerialQueue {
 public:
  SerialQueue() = default;
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Queues `task`; the worker starts with the first one.
  void push(std::function<void()> task);
  // Waits until every task queued so far has run.
  void drain();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;  // a task is being run
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace kavix
