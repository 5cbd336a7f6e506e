#include "platform/base/memory_cache.h"

#include <utility>

namespace strivora::platform {

MemoryCache::MemoryCache(std::size_t totalCostLimit) : limit_(totalCostLimit) {}

MemoryCache::Text MemoryCache::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  // Most recently used goes last.
  ages_.splice(ages_.end(), ages_, found->second.age);
  return found->second.text;
}

void MemoryCache::put(const std::string& key, Text text, std::size_t cost) {
  std::lock_guard lock(mutex_);
  // A missing text or one that alone passes the limit is not kept; an older
  // entry of the key goes, so that a later get never answers a stale text.
  if (!text || cost > limit_) {
    evictLocked(key);
    return;
  }
  const auto found = entries_.find(key);
  if (found != entries_.end()) {
    Entry& entry = found->second;
    totalCost_ = totalCost_ - entry.cost + cost;
    entry.text = std::move(text);
    entry.cost = cost;
    ages_.splice(ages_.end(), ages_, entry.age);
  } else {
    ages_.push_back(key);
    entries_.emplace(key, Entry{std::move(text), cost, std::prev(ages_.end())});
    totalCost_ += cost;
  }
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
