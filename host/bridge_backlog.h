// How much the bridge has handed to modules and not yet seen answered, in
// bytes of request lines. The bridge reads requests as fast as they come,
// and a store that syncs every change is slower than a pipe: without a bound,
// a burst of large unawaited requests would wait in the modules' queues all
// at once, parsed, and memory would grow with the length of the burst.
//
// The reading thread waits for room before it takes the next request in;
// each call holds a ticket for its line's bytes, given back when the call's
// answer callbacks are gone (the call answered and its arguments freed).
// Room is looked for before a request is read, not measured against its
// size, so a request larger than the bound still goes through.
//
// Thread-safe: tickets are given back from the modules' queues.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace strivora::host {

class BridgeBacklog : public std::enable_shared_from_this<BridgeBacklog> {
 public:
  // Held for one call; gives its bytes back when destroyed.
  class Ticket {
   public:
    Ticket(std::shared_ptr<BridgeBacklog> backlog, std::size_t bytes)
        : backlog_(std::move(backlog)), bytes_(bytes) {}
    ~Ticket() { backlog_->giveBack(bytes_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    std::shared_ptr<BridgeBacklog> backlog_;
    std::size_t bytes_;
  };

  explicit BridgeBacklog(std::size_t limitBytes) : limit_(limitBytes) {}

  // Returns once fewer than the bound's bytes are held.
  void waitForRoom() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return held_ < limit_; });
  }
  // A ticket for a call of `bytes`; does not wait.
  std::shared_ptr<Ticket> take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ += bytes;
    }
    return std::make_shared<Ticket>(shared_from_this(), bytes);
  }

 private:
  void giveBack(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    room_.notify_all();
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
};

}  // namespace strivora::host
