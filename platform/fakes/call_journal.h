// Test-only: one journal that several recording doubles write to, so that a
// test can check the order of calls across objects. Thread-safe, since native
// modules are invalidated on their own queues.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace strivora::platform::fakes {

class CallJournal {
 public:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace strivora::platform::fakes
