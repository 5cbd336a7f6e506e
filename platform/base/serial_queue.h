// A serial queue: tasks run one at a time, in the order they were queued.
// Thread-safe. Queued tasks run on a thread of the queue's own, started when
// the first task is queued; a sync call on an idle queue runs its task on the
// calling thread instead, which is the queue's own for as long as the task
// runs. So a program that only ever calls sync never starts a thread.
// Destruction runs the tasks still queued, then joins the thread.
//
// A task that runs may take the task waiting directly behind it off the
// queue (takeNext) and do its work itself: so a run of like tasks queued
// back to back can be handled as one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace strivora::platform {

class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(std::string label) : label_(std::move(label)) {}
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(Task task);
  // Runs `task` after the tasks queued before it and waits until it has run;
  // from a task of the queue it runs in place, so a task's sync never deadlocks.
  void sync(const Task& task);
  // True on the thread that runs the queue's current task.
  bool isCurrent() const {
    return current_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // Starts the queue's thread now, if it has none: a thread started by the
  // first task is made on its creator's processor, and may wait there
  // milliseconds for the creator's time slice.
  void startThread();

  // From a task on the queue: removes and returns the task waiting next when
  // `wanted` accepts it, else an empty task. `wanted` runs under the queue's
  // lock: it must not call the queue.
  Task takeNext(const std::function<bool(const Task&)>& wanted);

 private:
  void drain();
  // Marks the calling thread as running the queue's tasks, or none; whether
  // a task runs, on the queue's thread or in place. `mutex_` is held.
  void claim() { current_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  void release() { current_.store(std::thread::id(), std::memory_order_relaxed); }
  bool busy() const { return current_.load(std::memory_order_relaxed) != std::thread::id(); }
  // Starts the queue's thread, if not yet, and wakes it. `mutex_` is held.
  void wakeThread();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::atomic<std::thread::id> current_;
  std::thread thread_;
};

}  // namespace strivora::platform
