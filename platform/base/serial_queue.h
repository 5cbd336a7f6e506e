// A serial queue: tasks run one at a time, in the order they were queued, on
// one thread of the queue's own. Thread-safe. Destruction runs the tasks
// still queued, then joins the thread.
//
// Grouping: a task may be queued with a group mark, and a task that runs may
// leave a flush behind (defer). The queue runs that flush before the next
// task that does not carry the flush's mark, or as soon as nothing is
// waiting: so work can be gathered across a run of marked tasks that were
// queued back to back, and is always finished before anything else runs or
// the queue goes idle.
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

  // Queues `task` and returns at once. `mark`, when not null, names the
  // group of tasks the task belongs to (see defer).
  void async(Task task, const void* mark = nullptr);
  // Queues `task` and waits until it has run. Running it from the queue's own
  // thread runs it in place, so a task may call sync without deadlock.
  void sync(const Task& task);
  // True on the queue's own thread.
  bool isCurrent() const;

  // From a task on the queue: runs `flush` on the queue before the next task
  // not marked `mark`, or once nothing is waiting, whichever comes first. A
  // flush deferred again before it ran replaces the earlier one.
  void defer(const void* mark, Task flush);
  // From a task on the queue: whether the next waiting task carries `mark`.
  bool nextIsMarked(const void* mark);

 private:
  struct Queued {
    Task task;
    const void* mark;
  };

  void drain();
  // Runs the deferred flush, if any, with `lock` released meanwhile.
  void runFlush(std::unique_lock<std::mutex>& lock);

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> tasks_;
  Task flush_;
  const void* flushMark_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace strivora::platform
