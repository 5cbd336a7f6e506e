// A serial queue: tasks run one at a time, in the order they were queued, on
// one thread of the queue's own. Thread-safe. Destruction runs the tasks
// still queued, then joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace strivora::platform {

class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues `task` and returns at once.
  void async(Task task);
  // Queues `task` and waits until it has run. Running it from the queue's own
  // thread runs it in place, so a task may call sync without deadlock.
  void sync(const Task& task);
  // True on the queue's own thread.
  bool isCurrent() const;

 private:
  void drain();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace strivora::platform
