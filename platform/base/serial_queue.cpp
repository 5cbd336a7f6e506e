#include "platform/base/serial_queue.h"

#include <future>

namespace strivora::platform {

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;  // nothing was ever queued
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::async(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wakeThread();
}

void SerialQueue::startThread() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) wakeThread();  // starts it; it waits for a task
}

void SerialQueue::wakeThread() {
  if (thread_.joinable()) return wake_.notify_one();
  thread_ = std::thread([this] { drain(); });
}

void SerialQueue::sync(const Task& task) {
  if (isCurrent()) return task();
  std::unique_lock lock(mutex_);
  if (!busy() && tasks_.empty()) {
    // Idle: the task runs here, as the queue's; tasks queued meanwhile run
    // once it is done or has thrown.
    claim();
    lock.unlock();
    struct HandOver {
      SerialQueue& queue;
      ~HandOver() {
        std::lock_guard relock(queue.mutex_);
        queue.release();
        if (!queue.tasks_.empty()) queue.wakeThread();
      }
    } handOver{*this};
    return task();
  }
  std::promise<void> done;
  tasks_.push_back([&task, &done] {
    task();
    done.set_value();
  });
  wakeThread();
  lock.unlock();
  done.get_future().wait();
}

SerialQueue::Task SerialQueue::takeNext(const std::function<bool(const Task&)>& wanted) {
  std::lock_guard lock(mutex_);
  if (tasks_.empty() || !wanted(tasks_.front())) return nullptr;
  Task next = std::move(tasks_.front());
  tasks_.pop_front();
  return next;
}

// The queue's thread: runs tasks in order until the queue is being destroyed
// and nothing is left (tasks queued during the destruction run too); it waits
// while a sync call runs a task in place.
void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !busy() && (stopping_ || !tasks_.empty()); });
    claim();
    if (tasks_.empty()) return;  // stopping, and nothing is left
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the next one runs
    lock.lock();
    release();
  }
}

}  // namespace strivora::platform
