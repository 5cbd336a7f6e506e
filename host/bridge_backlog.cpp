/*
 * One mutex-guarded byte count, raised by take(), lowered as tickets die, decides when
 * waitForRoom() returns.
 */
#include "host/bridge_backlog.h"

namespace strivora::host {

void BridgeBacklog::waitForRoom() {
  std::unique_lock lock(mutex_);
  // With a limit of 64, 63 held bytes pass and 64 wait.
  room_.wait(lock, [this] { return held_ < limit_; });
}

std::shared_ptr<BridgeBacklog::Ticket> BridgeBacklog::take(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ += bytes;
  }
  // Throws std::bad_weak_ptr unless a shared_ptr already owns the backlog.
  return std::make_shared<Ticket>(shared_from_this(), bytes);
}

void BridgeBacklog::giveBack(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  room_.notify_all();
}

}  // namespace strivora::host
