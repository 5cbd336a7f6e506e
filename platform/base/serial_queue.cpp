#include "platform/base/serial_queue.h"

#include <future>
#include <utility>

namespace strivora::platform {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), thread_([this] { drain(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::async(Task task, const void* mark) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back({std::move(task), mark});
  }
  wake_.notify_one();
}

void SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
    std::unique_lock lock(mutex_);
    runFlush(lock);
    lock.unlock();
    task();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  async([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::defer(const void* mark, Task flush) {
  std::lock_guard lock(mutex_);
  flush_ = std::move(flush);
  flushMark_ = mark;
}

bool SerialQueue::nextIsMarked(const void* mark) {
  std::lock_guard lock(mutex_);
  return !tasks_.empty() && tasks_.front().mark == mark && mark != nullptr;
}

void SerialQueue::runFlush(std::unique_lock<std::mutex>& lock) {
  if (!flush_) return;
  Task flush = std::move(flush_);
  flush_ = nullptr;
  lock.unlock();
  flush();
  flush = nullptr;
  lock.lock();
}

// The queue's thread: runs tasks in order until the queue is being destroyed
// and nothing is left, so that tasks queued before (or by tasks during) the
// destruction still run. A deferred flush runs before a task of another
// mark, and before the queue waits for work.
void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (flush_ && (tasks_.empty() || tasks_.front().mark != flushMark_)) runFlush(lock);
    // A flush left now waits for a task of its own mark, which is queued.
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    Task task = std::move(tasks_.front().task);
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the next one runs
    lock.lock();
  }
}

}  // namespace strivora::platform
