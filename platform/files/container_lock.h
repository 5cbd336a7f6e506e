// The claim of one process on an application's container: an exclusive
// advisory lock (flock) on the container folder itself. It adds no file to
// the container, so the store's folder stays as the device leaves it, and
// the system drops it when the process ends, however it ends.
//
// The lock belongs to the open folder, not to the thread: a second lock on
// the same container fails while the first is held, also within one process.
// A lock object is used by one thread at a time.
#pragma once

#include <string>

#include "platform/base/path.h"

namespace strivora::platform {

class ContainerLock {
 public:
  enum class State {
    kHeld,     // this object holds the lock until it is destroyed
    kBusy,     // another holder has it
    kMissing,  // there is no folder at the path
    kFailed,   // the folder could not be opened or locked: see reason()
  };

  // Takes the lock on the folder `container` without waiting.
  static ContainerLock acquire(const Path& container);

  ContainerLock(ContainerLock&& other) noexcept;  // copies are deleted with it
  ~ContainerLock();

  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld; }
  // The system's description of a kFailed attempt.
  const std::string& reason() const { return reason_; }

 private:
  ContainerLock(State state, int fd, std::string reason);

  State state_;
  int fd_;
  std::string reason_;
};

}  // namespace strivora::platform
