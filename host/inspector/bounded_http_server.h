// cpp-httplib's request handling over connections of our own, so that no
// client can hold the server: the library parses requests, routes them and
// writes the answers; this class accepts the connections, reads and writes
// their bytes, and bounds what each client may take.
//
// - At most `maxConnections` are open at once; past that a new connection is
//   answered 503 and closed at once, never queued behind the open ones.
// - A request's head (request line and headers) must arrive whole within
//   `headTimeout` of the connection's start or of the answer before it, and
//   hold at most kMaxHeadBytes.
// - A body that sends nothing for `stallTimeout` ends its connection, and
//   one whose bytes on the wire, framing included, pass wireLimit() does too
//   (bodyOverLimit() then tells the handler why its read failed).
// - stop() wakes every connection wherever it waits and returns once their
//   threads have ended: a handler in progress finishes, no client is waited
//   for.
//
// Handlers run on the connection's own thread; the static functions below
// are about the request of the calling handler. bind(), start() and stop()
// are called from one thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/result.h"

namespace strivora::host {

struct HttpLimits {
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
  std::size_t maxConnections = 128;
  std::chrono::milliseconds headTimeout{5000};
  std::chrono::milliseconds stallTimeout{5000};
};

class BoundedHttpServer : public httplib::Server {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::size_t kMaxRequestsPerConnection = 100;

  explicit BoundedHttpServer(HttpLimits limits);
  ~BoundedHttpServer() override;

  // Listens on 127.0.0.1:`port` (0: any free port) without serving yet:
  // connections wait in the backlog until start(). Answers the port.
  platform::Result<std::uint16_t, std::string> bindLoopback(std::uint16_t port);
  void start();
  void stop();

  // The request's head has been read whole (the pre-routing handler says so).
  static void headRead();
  // The connection ends after this answer (its body may be left unread).
  static void closeAfterAnswer();
  // Whether the body's bytes on the wire went past wireLimit().
  static bool bodyOverLimit();
  // The most bytes a body may take on the wire, framing included.
  std::size_t wireLimit() const { return limits_.maxBodyBytes + limits_.maxBodyBytes / 8 + 4096; }

 private:
  class Connection;

  void acceptLoop();
  void work();
  void serve(int fd);

  // The connection whose request the calling thread is handling.
  static thread_local Connection* current_;

  const HttpLimits limits_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // readable from stop() on
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> accepted_;  // connections no worker has taken yet
  std::vector<std::thread> workers_;
  std::size_t open_ = 0;  // connections accepted and not yet closed
  std::size_t idle_ = 0;  // workers waiting for a connection
  bool stopping_ = false;
};

}  // namespace strivora::host
