#include "host/input_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/huge_pages.h"

namespace strivora::host {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
// The first reads are smaller, growing with the buffer: the room for a read
// is zeroed before it, and a session whose input is empty or one short
// request then touches one page of it rather than sixteen.
constexpr std::size_t kFirstChunk = 4 * 1024;
}  // namespace

InputReader::InputReader(int fd, const StopSignals& stop) : fd_(fd), stop_(stop) {}

InputReader::Status InputReader::fill(std::size_t limit) {
  if (ended_) return Status::kEnd;
  pollfd watched[2] = {{fd_, POLLIN, 0}, {stop_.wakeFd(), POLLIN, 0}};
  while (true) {
    if (stop_.stopRequested()) return Status::kStopped;
    const int ready = ::poll(watched, stop_.wakeFd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (stop_.stopRequested()) return Status::kStopped;
    if (watched[0].revents == 0) continue;
    const std::size_t size = buffer_.size();
    const std::size_t chunk = std::clamp(buffer_.capacity(), kFirstChunk, kChunk);
    // Growing by doubling, but never much past the limit: a refused input
    // costs at most the limit and one read.
    // The room past the read also keeps kLinePadding bytes readable after
    // whatever the buffer holds.
    if (buffer_.capacity() < size + chunk + kLinePadding) {
      buffer_.reserve(std::max(size + chunk + kLinePadding,
                               std::min(2 * buffer_.capacity(), limit + chunk + kLinePadding)));
      platform::adviseHugePages(buffer_.data(), buffer_.capacity());
    }
    buffer_.resize(size + chunk);
    const ssize_t count = ::read(fd_, buffer_.data() + size, chunk);
    buffer_.resize(size + (count > 0 ? static_cast<std::size_t>(count) : 0));
    if (count > 0) return Status::kOk;
    if (count == 0) {
      ended_ = true;
      return Status::kEnd;
    }
    if (errno == EINTR || errno == EAGAIN) continue;
    break;
  }
  reason_ = std::strerror(errno);
  return Status::kFailed;
}

InputReader::Status InputReader::readLine(std::string& line, std::size_t limit) {
  std::string_view view;
  const Status status = readLine(view, limit);
  if (status == Status::kOk) line.assign(view);
  return status;
}

InputReader::Status InputReader::readLine(std::string_view& line, std::size_t limit) {
  bool tooLong = false;
  while (true) {
    if (stop_.stopRequested()) return Status::kStopped;
    const std::size_t end = buffer_.find('\n', std::max(start_, scanned_));
    if (end != std::string::npos) {
      const bool fits = !tooLong && end - start_ <= limit;
      if (fits) line = std::string_view(buffer_).substr(start_, end - start_);
      start_ = end + 1;
      return fits ? Status::kOk : Status::kTooLarge;
    }
    if (!tooLong && buffer_.size() - start_ > limit) {
      tooLong = true;
      buffer_.erase(0, start_);
      buffer_.shrink_to_fit();
      start_ = 0;
    }
    // Too long: drop what came of it so far, and the rest of it as it comes.
    if (tooLong) start_ = buffer_.size();
    // Handed-out lines leave the buffer only when it needs room, once a read.
    buffer_.erase(0, start_);
    start_ = 0;
    scanned_ = buffer_.size();
    const Status filled = fill(limit);
    if (filled == Status::kEnd) {
      if (buffer_.empty()) return tooLong ? Status::kTooLarge : Status::kEnd;
      if (tooLong || buffer_.size() > limit) {
        buffer_.clear();
        return Status::kTooLarge;
      }
      // The last line, without a line end: handed out whole, and gone from
      // the buffer at the next call.
      line = buffer_;
      start_ = buffer_.size();
      scanned_ = 0;
      return Status::kOk;
    }
    if (filled != Status::kOk) return filled;
  }
}

InputReader::Status InputReader::readAll(std::string& content, std::size_t limit) {
  buffer_.erase(0, start_);
  start_ = 0;
  struct stat file {};
  if (::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) &&
      static_cast<std::uintmax_t>(file.st_size) > limit + buffer_.size()) {
    return Status::kTooLarge;  // known before reading any of it
  }
  while (true) {
    if (buffer_.size() > limit) {
      buffer_.clear();
      return Status::kTooLarge;
    }
    const Status filled = fill(limit);
    if (filled == Status::kEnd) break;
    if (filled != Status::kOk) return filled;
  }
  content = std::move(buffer_);
  buffer_.clear();
  scanned_ = 0;
  return Status::kOk;
}

InputReader::Status readSource(const std::string& source, InputReader& standardInput,
                               std::size_t limit, std::string& content, std::string& reason) {
  if (source == "-") {
    const InputReader::Status status = standardInput.readAll(content, limit);
    reason = standardInput.reason();
    return status;
  }
  int fd;
  do {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return InputReader::Status::kFailed;
  }
  InputReader file(fd, standardInput.stopSignals());
  const InputReader::Status status = file.readAll(content, limit);
  reason = file.reason();
  ::close(fd);
  return status;
}

}  // namespace strivora::host
