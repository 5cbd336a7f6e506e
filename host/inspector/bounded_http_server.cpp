// The inspector's HTTP service (http_service.h), in its module: cpp-httplib
// parses requests, routes them and writes the answers over connections of our
// own, which bound what each client may take so that none can hold the
// server. (The library alone cannot: its thread pool queues connections
// behind stuck ones, its stop() waits for every client, and it reads a head of
// any number of lines and a chunked or compressed body past its payload limit.)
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
// bindLoopback(), start() and stop() are called from one thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "host/inspector/http_service.h"

namespace strivora::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxRequestsPerConnection = 100;

// One client's connection, read through a buffer of its own: the library
// reads a head a byte at a time.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, int wakeFd, const HttpLimits& limits)
      : fd_(fd), wakeFd_(wakeFd), limits_(limits) {}

  void beginRequest() {
    inHead_ = true;
    bytes_ = 0;
    overLimit_ = false;
    headDeadline_ = Clock::now() + limits_.headTimeout;
  }
  void headRead() {
    inHead_ = false;
    bytes_ = 0;
  }
  void closeAfterAnswer() { closing_ = true; }
  bool closing() const { return closing_; }
  bool overLimit() const { return overLimit_; }

  bool is_readable() const override { return at_ < end_ || wait(POLLIN, timeout()); }
  bool is_writable() const override { return wait(POLLOUT, limits_.stallTimeout); }

  ssize_t read(char* out, size_t size) override {
    if (at_ == end_ && !fill()) return -1;
    const std::size_t n = std::min(size, end_ - at_);
    bytes_ += n;
    if (bytes_ > (inHead_ ? kMaxHeadBytes : wireLimit())) {
      overLimit_ = !inHead_;
      return -1;
    }
    std::memcpy(out, buffer_ + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* data, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (!wait(POLLOUT, limits_.stallTimeout)) return -1;
      const ssize_t n = send(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // After an answer that ends the connection the client may still be sending
  // what it meant as the body: closing with that unread would reset the
  // connection, and the client could lose the answer. So the sending side is
  // shut, and what still comes is read and dropped, for a moment and a little.
  void linger() {
    shutdown(fd_, SHUT_WR);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    for (std::size_t drained = 0; drained < 1024 * 1024;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || !wait(POLLIN, left)) return;
      const ssize_t n = recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n <= 0) return;
      drained += static_cast<std::size_t>(n);
    }
  }

 private:
  std::size_t wireLimit() const { return limits_.maxBodyBytes + limits_.maxBodyBytes / 8 + 4096; }

  std::chrono::milliseconds timeout() const {
    if (!inHead_) return limits_.stallTimeout;
    return std::max(
        std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline_ - Clock::now()));
  }

  // Whether the socket is ready for `events` within `timeout`, the server
  // not stopping.
  bool wait(short events, std::chrono::milliseconds timeout) const {
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      const int n = poll(fds, 2, static_cast<int>(timeout.count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
  }

  bool fill() {
    for (;;) {
      if (!wait(POLLIN, timeout())) return false;
      const ssize_t n = recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  template <typename Name>
  void address(Name name, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    char text[INET_ADDRSTRLEN] = "";
    if (name(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
      port = ntohs(address.sin_port);
    }
    ip = text;
  }

  const int fd_;
  const int wakeFd_;
  const HttpLimits& limits_;
  char buffer_[16 * 1024];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  Clock::time_point headDeadline_;
  bool inHead_ = true;
  std::size_t bytes_ = 0;  // of the head, or of the body, read so far
  bool overLimit_ = false;
  bool closing_ = false;
};

// The connection whose request the calling thread is handling.
thread_local Connection* current = nullptr;

// What a connection past the bound gets, all at once, before it is closed.
const std::string kBusyBody = R"({"error":"the inspector has too many open connections"})";
const std::string kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
    "Connection: close\r\nContent-Length: " +
    std::to_string(kBusyBody.size()) + "\r\n\r\n" + kBusyBody;

class BoundedHttpServer final : public httplib::Server, public HttpService {
 public:
  BoundedHttpServer(const HttpLimits& limits, const httplib::Headers& headers, HttpRoutes& routes)
      : limits_(limits), routes_(routes), wakeFd_(eventfd(0, EFD_CLOEXEC)) {
    set_default_headers(headers);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      current->headRead();
      return routes_.screen(req, res) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    // A client that waits to be told to send its body is refused before it does.
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      current->headRead();
      return routes_.screen(req, res) ? res.status : 100;
    });
    // Every answer of 400 or more ends its connection: the request's body may
    // be unread, and nothing after it is trusted to be a request.
    set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      current->closeAfterAnswer();
      res.headers.emplace("Connection", "close");
      routes_.error(req, res);
    });
    Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (!routes_.get(req, res)) res.status = 404;
    });
    Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { routes_.post(req, res, reader); });
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.headTimeout).count());
  }

  ~BoundedHttpServer() override {
    stop();
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  std::uint16_t bindLoopback(std::uint16_t port, std::string& error) override {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": ";
    if (wakeFd_ >= 0) listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
      error += strerror(errno);
      return 0;
    }
    // Not SO_REUSEPORT: a port in use must be a failure.
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A page opens several connections at once: a backlog of a few would keep
    // some waiting for the client's retry, a second later.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      error += strerror(errno);
      close(listenFd_);
      listenFd_ = -1;
      return 0;
    }
    // The library's keep-alive loop runs while it holds a listening socket.
    svr_sock_ = listenFd_;
    return static_cast<std::uint16_t>(ntohs(address.sin_port));
  }

  void start() override {
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  void stop() override {
    if (!acceptor_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof one);
    ready_.notify_all();
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    for (int fd : accepted_) close(fd);
    accepted_.clear();
    svr_sock_ = INVALID_SOCKET;
  }

  bool bodyOverLimit() const override { return current && current->overLimit(); }

 private:
  void acceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the backlog waits rather than the loop spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) poll(fds + 1, 1, 100);
        continue;
      }
      std::unique_lock lock(mutex_);
      if (open_ >= limits_.maxConnections) {
        lock.unlock();
        [[maybe_unused]] const ssize_t sent =
            send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        continue;
      }
      ++open_;
      accepted_.push_back(fd);
      if (accepted_.size() > idle_) {
        workers_.emplace_back([this] { work(); });
      } else {
        ready_.notify_one();
      }
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !accepted_.empty(); });
      --idle_;
      if (stopping_) return;
      const int fd = accepted_.front();
      accepted_.pop_front();
      lock.unlock();
      serve(fd);
      close(fd);
      lock.lock();
      --open_;
    }
  }

  void serve(int fd) {
    Connection connection(fd, wakeFd_, limits_);
    current = &connection;
    bool closed = false;
    for (std::size_t served = 1; !closed && !connection.closing(); ++served) {
      connection.beginRequest();
      const bool last = served == kMaxRequestsPerConnection;
      if (!process_request(connection, last, closed, [](httplib::Request&) {}) || last) break;
    }
    current = nullptr;
    if (connection.closing()) connection.linger();
  }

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

}  // namespace

}  // namespace strivora::host

// The module's entry (http_service.h): the only symbol it exports.
extern "C" __attribute__((visibility("default"))) strivora::host::HttpService*
strivora_make_http_service(const char* version, const strivora::host::HttpLimits& limits,
                           const httplib::Headers& headers, strivora::host::HttpRoutes& routes) {
  if (std::string_view(version) != STRIVORA_VERSION) return nullptr;
  return new strivora::host::BoundedHttpServer(limits, headers, routes);
}
