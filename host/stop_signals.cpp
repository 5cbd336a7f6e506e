#include "host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/files/temporary_items.h"

namespace strivora::host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// What the handler may touch: lock-free atomics only.
std::atomic<int> receivedSignal{0};
std::atomic<bool> stopAsked{false};
std::atomic<int> wakeDescriptor{-1};
std::atomic<int> nullDescriptor{-1};
struct sigaction earlierActions[2];

// Wakes whoever waits on the pipe; the first signal also puts /dev/null in
// place of standard input, so that no more of it is read (stop_signals.h).
void wake(bool closeInput) {
  const int savedErrno = errno;
  if (const int fd = nullDescriptor.load(); closeInput && fd >= 0) (void)::dup2(fd, STDIN_FILENO);
  // The pipe is non-blocking: once it holds a byte, a full pipe changes nothing.
  if (const int fd = wakeDescriptor.load(); fd >= 0) (void)!::write(fd, "s", 1);
  errno = savedErrno;
}

extern "C" void onStopSignal(int number) {
  int none = 0;
  if (!receivedSignal.compare_exchange_strong(none, number)) {
    // A second signal ends the process (stop_signals.h).
    platform::exitAfterTemporaryItems(128 + number);
    return;
  }
  stopAsked.store(true);
  wake(true);
}

}  // namespace

StopSignals::StopSignals() {
  receivedSignal.store(0);
  stopAsked.store(false);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    wakeDescriptor.store(wakeWrite_);
  }
  nullDescriptor.store(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on: the host learns of the stop through the pipe.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(kStopSignals[i], &action, &earlierActions[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 2; ++i) ::sigaction(kStopSignals[i], &earlierActions[i], nullptr);
  wakeDescriptor.store(-1);
  if (const int fd = nullDescriptor.exchange(-1); fd >= 0) ::close(fd);
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void StopSignals::stop() {
  stopAsked.store(true);
  wake(false);
}

bool StopSignals::stopRequested() const { return stopAsked.load(); }

int StopSignals::signal() const { return receivedSignal.load(); }

}  // namespace strivora::host
