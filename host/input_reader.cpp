#include "host/input_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace strivora::host {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
// The first reads are smaller, growing with the buffer: the room for a read
// is zeroed when the buffer grows, and a session whose input is empty or one
// short request then touches one page of it rather than sixteen.
constexpr std::size_t kFirstChunk = 4 * 1024;
constexpr int kPipeSize = 1 << 20;
// The most read at once from a file: larger than any read from a pipe, and
// still small beside the limit of a request, so that a long file of short
// requests does not make the buffer the file's size.
constexpr std::size_t kFileChunk = 2 << 20;
}  // namespace

InputReader::InputReader(int fd, const StopSignals& stop) : fd_(fd), stop_(stop) {
  // A pipe holds 64 KiB by default: a request of megabytes would then come
  // in as many reads, each after a wake-up of the writer. A larger pipe lets
  // both sides move it in fewer, larger steps. Only advice: where the system
  // refuses (a limit on pipe sizes), the pipe stays as it is.
  struct stat input {};
  if (::fstat(fd_, &input) == 0 && S_ISFIFO(input.st_mode)) {
    (void)::fcntl(fd_, F_SETPIPE_SZ, kPipeSize);
  }
}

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
    // The buffer's whole size is room to read into (zero-filled once, when
    // it grows, rather than before every read). It grows by doubling, but
    // never much past the limit: a refused input costs at most the limit
    // and one read. The room past a read keeps kLinePadding bytes readable
    // after whatever the buffer holds.
    std::size_t chunk = std::clamp(buffer_.size(), kFirstChunk, kChunk);
    if (buffer_.size() < filled_ + chunk + kLinePadding) {
      // A file says how much is left in it: a request of up to kFileChunk
      // is read in one go into a buffer made for it at once, rather than
      // one grown by doubling (each time copied and zero-filled). A longer
      // one, when the rest of the file is within four times the buffer,
      // grows it once to hold that rest rather than twice or more.
      const std::size_t left = fileBytesLeft();
      chunk = std::max(chunk, std::min(left, std::min(limit, kFileChunk)));
      std::size_t size = std::min(2 * buffer_.size(), limit + chunk + kLinePadding);
      if (filled_ + left + kLinePadding <= std::min(4 * buffer_.size(), limit + kLinePadding)) {
        size = std::max(size, filled_ + left + kLinePadding);
      }
      // Copied into a new buffer, not resized in place, so that only what it
      // holds is copied.
      std::string grown;
      grown.reserve(std::max(filled_ + chunk + kLinePadding, size));
      grown.append(buffer_, 0, filled_);
      grown.resize(grown.capacity());
      buffer_.swap(grown);
    }
    const ssize_t count =
        ::read(fd_, buffer_.data() + filled_, buffer_.size() - filled_ - kLinePadding);
    if (count > 0) {
      filled_ += static_cast<std::size_t>(count);
      return Status::kOk;
    }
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

std::size_t InputReader::fileBytesLeft() const {
  struct stat input {};
  if (::fstat(fd_, &input) != 0 || !S_ISREG(input.st_mode)) return 0;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at >= 0 && at < input.st_size ? static_cast<std::size_t>(input.st_size - at) : 0;
}

void InputReader::dropRead() {
  std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
  filled_ -= start_;
  start_ = 0;
}

InputReader::Status InputReader::readLine(std::string_view& line, std::size_t limit) {
  bool tooLong = false;
  while (true) {
    if (stop_.stopRequested()) return Status::kStopped;
    const std::size_t end =
        std::string_view(buffer_.data(), filled_).find('\n', std::max(start_, scanned_));
    if (end != std::string::npos) {
      const bool fits = !tooLong && end - start_ <= limit;
      if (fits) line = std::string_view(buffer_).substr(start_, end - start_);
      start_ = end + 1;
      return fits ? Status::kOk : Status::kTooLarge;
    }
    if (!tooLong && filled_ - start_ > limit) {
      tooLong = true;
      std::string().swap(buffer_);  // what was read of it goes, and its memory
      filled_ = 0;
    }
    // Too long: drop what came of it so far, and the rest of it as it comes.
    if (tooLong) start_ = filled_;
    // Handed-out lines leave the buffer only when it needs room, once a read.
    dropRead();
    scanned_ = filled_;
    const Status filled = fill(limit);
    if (filled == Status::kEnd) {
      if (filled_ == 0) {
        // Nothing more comes: the buffer, which may have held a request of
        // megabytes, goes while what it asked for is being answered.
        std::string().swap(buffer_);
        return tooLong ? Status::kTooLarge : Status::kEnd;
      }
      if (tooLong || filled_ > limit) {
        filled_ = 0;
        return Status::kTooLarge;
      }
      // The last line, without a line end: handed out whole, and gone from
      // the buffer at the next call.
      line = std::string_view(buffer_.data(), filled_);
      start_ = filled_;
      scanned_ = 0;
      return Status::kOk;
    }
    if (filled != Status::kOk) return filled;
  }
}

InputReader::Status InputReader::readAll(std::string& content, std::size_t limit) {
  dropRead();
  struct stat file {};
  if (::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) &&
      static_cast<std::uintmax_t>(file.st_size) > limit + filled_) {
    return Status::kTooLarge;  // known before reading any of it
  }
  while (true) {
    if (filled_ > limit) {
      filled_ = 0;
      return Status::kTooLarge;
    }
    const Status filled = fill(limit);
    if (filled == Status::kEnd) break;
    if (filled != Status::kOk) return filled;
  }
  content = std::move(buffer_);
  content.resize(filled_);
  buffer_.clear();
  filled_ = 0;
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
  // Not waiting in open() for a pipe's writer, where no stop would be seen:
  // the reader's poll() waits for it and for a stop alike.
  int fd;
  do {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
