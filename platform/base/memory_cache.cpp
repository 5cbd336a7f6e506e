#include "platform/base/memory_cache.h"

#include <utility>

namespace strivora::platform {

MemoryCache::Text MemoryCache::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  ages_.splice(ages_.end(), ages_, found->second.age);
  return found->second.text;
}

void MemoryCache::put(const std::string& key, Text text, std::size_t cost) {
  std::lock_guard lock(mutex_);
  // An older entry of the key goes first, also when the new text is not kept
  // (missing, or alone past the limit), so that a later get never answers a
  // stale text.
  evictLocked(key);
  if (!text || cost > limit_) return;
  ages_.push_back(key);
  entries_.emplace(key, Entry{std::move(text), cost, std::prev(ages_.end())});
  totalCost_ += cost;
  // The new entry is the most recent and fits alone, so it is never evicted.
  while (totalCost_ > limit_) evictLocked(ages_.front());
}

void MemoryCache::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  evictLocked(key);
}

void MemoryCache::removeAll() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  ages_.clear();
  totalCost_ = 0;
}

std::size_t MemoryCache::totalCost() const {
  std::lock_guard lock(mutex_);
  return totalCost_;
}

// `key` may be the string held in ages_, which the erase destroys; it is not
// used after the look-up.
void MemoryCache::evictLocked(const std::string& key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  totalCost_ -= found->second.cost;
  ages_.erase(found->second.age);
  entries_.erase(found);
}

}  // namespace strivora::platform
