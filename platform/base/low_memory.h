// The low-memory warning notification. Observers run on the thread that posts
// the warning. Thread-safe; an observer removed while another thread is
// delivering a warning may still be called by that delivery, so observers are
// removed on the posting thread or while no warning can be posted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace strivora::platform {

class LowMemoryWarnings {
 public:
  using Observer = std::function<void()>;
  using Token = std::uint64_t;

  Token addObserver(Observer observer);
  void removeObserver(Token token);
  void post();

 private:
  std::mutex mutex_;
  std::map<Token, Observer> observers_;
  Token next_ = 1;
};

}  // namespace strivora::platform
