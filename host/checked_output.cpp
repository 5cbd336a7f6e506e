#include "host/checked_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strivora::host {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

CheckedOutput::CheckedOutput(int fd, std::function<void()> onFailure)
    : fd_(fd),
      onFailure_(std::move(onFailure)),
      // Left uninitialised: a page of it is touched only when output reaches
      // it, so a command that prints a line costs one page, not sixteen.
      buffer_(new char[kBufferSize]),
      stream_(this) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

std::string CheckedOutput::reason() const {
  const int error = error_.load();
  return error == 0 ? std::string() : std::strerror(error);
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
  if (!flushBuffer()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CheckedOutput::xsputn(const char* bytes, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(count));
    return count;
  }
  // Larger than what is left: out with the buffer, then the bytes directly.
  if (!flushBuffer() || !writeAll(bytes, size)) return 0;
  return count;
}

int CheckedOutput::sync() { return flushBuffer() ? 0 : -1; }

bool CheckedOutput::flushBuffer() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return writeAll(buffer_.get(), pending);
}

bool CheckedOutput::writeAll(const char* bytes, std::size_t count) {
  if (failed()) return false;
  while (count > 0) {
    const ssize_t written = ::write(fd_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_.store(written < 0 ? errno : EIO);
      if (onFailure_) onFailure_();
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace strivora::host
