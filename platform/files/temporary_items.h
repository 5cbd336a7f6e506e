// Ending the process at once without leaving a temporary item behind: a
// second stop signal must not cut an atomic write or a migration copy between
// making its temporary file or folder and renaming or removing it.
//
// Code that makes such an item holds a TemporaryItemScope from just before it
// makes it until it is renamed into place or removed. exitAfterTemporaryItems()
// ends the process at once when no scope is open, or else as the last open
// scope closes; a scope opened after it ends the process before anything is
// made. So the exit never comes between an item's making and its end, and
// waits for no more than the one step in flight on each thread.
//
// Lock-free and async-signal-safe: exitAfterTemporaryItems() may be called
// from a signal handler, and scopes from any thread.
#pragma once

namespace strivora::platform {

class TemporaryItemScope {
 public:
  TemporaryItemScope();
  ~TemporaryItemScope();
  TemporaryItemScope(const TemporaryItemScope&) = delete;
  TemporaryItemScope& operator=(const TemporaryItemScope&) = delete;
};

// Calls _exit(status) now, or returns and leaves it to the last open scope.
void exitAfterTemporaryItems(int status);

}  // namespace strivora::platform
