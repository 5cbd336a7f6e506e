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

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::sync(const Task& task) {
  if (isCurrent()) {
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

// The queue's thread: runs tasks in order until the queue is being destroyed
// and nothing is left, so that tasks queued before (or by tasks during) the
// destruction still run.
void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the next one runs
    lock.lock();
  }
}

}  // namespace strivora::platform
