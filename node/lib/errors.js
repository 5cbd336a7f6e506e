// The two ways a call fails besides a launch that cannot start at all.

// The bridge refused the request: `message` is the bridge's own text.
export class BridgeError extends Error {
  constructor(message) {
    super(message);
    this.name = "BridgeError";
  }
}

// The process ended before the call was answered, or, from startSession(),
// before it served. `exitCode` is its status when it exited, `signal` the
// signal that killed it, `stderr` the last lines of its standard error.
export class SessionEndedError extends Error {
  constructor(message, { exitCode = null, signal = null, stderr = [] } = {}) {
    super(message);
    this.name = "SessionEndedError";
    this.exitCode = exitCode;
    this.signal = signal;
    this.stderr = stderr;
  }
}
