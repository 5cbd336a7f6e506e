// The inspector's HTTP service (http_service.h), in its module: cpp-httplib's
// request handling over connections of our own, so that no client can hold
// the server. The library parses requests, routes them and writes the
// answers; this class accepts the connections, reads and writes their bytes,
// and bounds what each client may take. (The library alone cannot: its
// thread pool queues connections behind stuck ones, its stop() waits for
// every client, and it reads a head of any number of lines and a chunked or
// compressed body past its payload limit.)
//
// - At most `maxConnections` are open at once; past that a new connection is
//   answered 503 and closed at once, never queued behind the open ones.
// - A request's head (request line and headers) must arrive whole within
//   `headTimeout` of the connection's start or of the answer before it, and
//   hold at most kMaxHeadBytes.
// - A body that sends nothing for `stallTimeout` ends its connection, and
//   one whose bytes on the wire, framing included, pass wireLimit() does too
//   (bodyOverLimit() then tells the route why its read failed).
//
// Routes run on the connection's own thread. bindLoopback(), start() and
// stop() are called from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/inspector/http_service.h"

namespace strivora::host {

class BoundedHttpServer final : public httplib::Server, public HttpService {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::size_t kMaxRequestsPerConnection = 100;

  BoundedHttpServer(const HttpLimits& limits, const httplib::Headers& headers, HttpRoutes& routes);
  ~BoundedHttpServer() override;

  // Connections wait in the backlog until start().
  std::uint16_t bindLoopback(std::uint16_t port, std::string& error) override;
  void start() override;
  void stop() override;

  void headRead() override;
  void closeAfterAnswer() override;
  bool bodyOverLimit() const override;
  // The most bytes a body may take on the wire, framing included.
  std::size_t wireLimit() const { return limits_.maxBodyBytes + limits_.maxBodyBytes / 8 + 4096; }

 private:
  class Connection;

  void acceptLoop();
  void work();
  void serve(int fd);
  void linger(int fd) const;

  // The connection whose request the calling thread is handling.
  static thread_local Connection* current_;

  const HttpLimits limits_;
  HttpRoutes& routes_;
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
