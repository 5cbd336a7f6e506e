// A serial queue: tasks run one at a time, in the order they were queued.
// Thread-safe. Queued tasks run on a thread of the queue's own, started when
// the first task is queued; a sync call on an idle queue runs its task on the
// calling thread instead, which is the queue's own for as long as the task
// runs. So a program that only ever calls sync never starts a thread.
// Destruction runs the tasks still queued, then joins the thread.
//
// Grouping: a task may be queued with a group mark, and a task that runs may
// leave a flush behind (defer). The queue runs that flush before the next
// task that does not carry the flush's mark, or as soon as nothing is
// waiting: so work can be gathered across a run of marked tasks that were
// queued back to back, and is always finished before anything else runs or
// the queue goes idle.
#pragma once

#include <atomic>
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
  // Runs `task` after the tasks queued before it and waits until it has run.
  // From a task of the queue, or when nothing runs or waits, it runs in
  // place, so a task may call sync without deadlock.
  void sync(const Task& task);
  // True on the thread that runs the queue's current task.
  bool isCurrent() const;
  // Starts the queue's thread now, if it has none, for a program that is
  // about to queue tasks: a thread started by the first task is made on its
  // creator's processor, and may wait there for the creator's time slice to
  // end (milliseconds) before it runs that task.
  void startThread();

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
  // Runs the flushes that are due before the queue goes idle or runs its
  // next task.
  void runDueFlushes(std::unique_lock<std::mutex>& lock);
  // Marks the calling thread as running the queue's tasks, or none (busy_
  // false).
  void claim();
  void release();
  // Starts the queue's thread, if not yet, and wakes it. `mutex_` is held.
  void wakeThread();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> tasks_;
  Task flush_;
  const void* flushMark_ = nullptr;
  bool stopping_ = false;
  // A task or flush is running, on the queue's thread or in place.
  bool busy_ = false;
  std::atomic<std::thread::id> current_;
  std::thread thread_;
};

}  // namespace strivora::platform
