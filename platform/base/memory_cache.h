// A thread-safe memory cache of texts under text keys with a total cost
// limit, as the platform's cache offers it: it may drop any entry at any time,
// and drops the least recently used ones first when the total cost would pass
// the limit. An entry whose cost alone passes the limit is not kept.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace strivora::platform {

class MemoryCache {
 public:
  explicit MemoryCache(std::size_t totalCostLimit) : limit_(totalCostLimit) {}

  // Shared text, so that a hit costs no copy of a long value.
  using Text = std::shared_ptr<const std::string>;

  Text get(const std::string& key);
  void put(const std::string& key, Text text, std::size_t cost);
  void remove(const std::string& key);
  void removeAll();

  std::size_t totalCost() const;

 private:
  struct Entry {
    Text text;
    std::size_t cost;
    std::list<std::string>::iterator age;
  };
  void evictLocked(const std::string& key);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> ages_;  // least recently used first
  std::size_t totalCost_ = 0;
};

}  // namespace strivora::platform
