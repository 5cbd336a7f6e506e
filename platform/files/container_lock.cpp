/*
 * Opens the container folder and tries a non-blocking flock on that descriptor. Only the held
 * outcome passes the descriptor on to the object; the others carry -1, so the destructor closes
 * nothing for them.
 */
#include "platform/files/container_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/posix_file_error.h"

namespace strivora::platform {

ContainerLock ContainerLock::acquire(const Path& container) {
  // Without O_CLOEXEC a program started by this process would inherit the descriptor and keep the
  // lock alive after this object closed its own.
  const int fd = retryingInterrupted(
      [&] { return ::open(container.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    if (errno == ENOENT) return ContainerLock(State::kMissing, -1, {});
    return ContainerLock(State::kFailed, -1, std::strerror(errno));
  }
  const int locked = retryingInterrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (locked == 0) return ContainerLock(State::kHeld, fd, {});
  // close() may overwrite errno, so flock's error is kept first.
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return ContainerLock(State::kBusy, -1, {});
  return ContainerLock(State::kFailed, -1, std::strerror(error));
}

ContainerLock::ContainerLock(State state, int fd, std::string reason)
    : state_(state), fd_(fd), reason_(std::move(reason)) {}

ContainerLock::ContainerLock(ContainerLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), reason_(std::move(other.reason_)) {
  // The descriptor has moved away, so held() must turn false here.
  other.state_ = State::kFailed;
}

// Closing the only descriptor of the open folder releases the lock.
ContainerLock::~ContainerLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace strivora::platform
