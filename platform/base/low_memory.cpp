#include "platform/base/low_memory.h"

#include <utility>
#include <vector>

namespace strivora::platform {

LowMemoryWarnings::Token LowMemoryWarnings::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void LowMemoryWarnings::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void LowMemoryWarnings::post() {
  // Observers run outside the lock, so that one may add or remove observers
  // (itself included) without deadlock. One removed by an earlier observer of
  // this delivery is skipped.
  std::unique_lock lock(mutex_);
  const std::vector<std::pair<Token, Observer>> observers(observers_.begin(), observers_.end());
  for (const auto& [token, observer] : observers) {
    if (!observers_.contains(token)) continue;
    lock.unlock();
    observer();
    lock.lock();
  }
}

}  // namespace strivora::platform
