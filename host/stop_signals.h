// SIGINT and SIGTERM as a request to stop cleanly. While a StopSignals object
// lives, the first of the two signals no longer ends the process at once: the
// handler notes it, puts /dev/null in place of standard input (so a client
// writing to the host sees a broken pipe) and wakes whoever waits on wakeFd().
// The host then stops taking input, lets the operation in progress finish and
// answer, and exits with 128 + the signal's number. A second signal ends the
// process at once with 128 + its number, though never while a temporary file
// is made and not yet renamed or removed (temporary_items.h).
// stop() makes the first request without a signal, for a host that cannot go
// on (its output is lost).
//
// The handlers are process-wide: one object at a time. Every method is safe
// from any thread; the handler itself only uses atomics, dup2(), write() and
// _exit(), which are safe in a signal handler.
#pragma once

namespace strivora::host {

class StopSignals {
 public:
  StopSignals();
  // Puts the earlier handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void stop();
  // Whether a signal came or stop() was called.
  bool stopRequested() const;
  // The first signal that came, or 0.
  int signal() const;
  // Readable from the first request to stop on, for poll().
  int wakeFd() const { return wakeRead_; }

 private:
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace strivora::host
