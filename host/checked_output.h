// Standard output as the commands write it: a buffered stream over a file
// descriptor that remembers why a write failed (a full device, a closed
// pipe), so that a command whose output did not arrive says so and ends with
// status 1 instead of 0. A failure can also be passed on at once, so that a
// session stops taking requests it can no longer answer.
//
// Thread-safety: the stream is used by one thread at a time (the bridge's
// answer writer serialises its lines); failed() may be asked from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace strivora::host {

class CheckedOutput final : private std::streambuf {
 public:
  // `onFailure` runs once, on the thread whose write failed first.
  explicit CheckedOutput(int fd, std::function<void()> onFailure = {});
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  std::ostream& stream() { return stream_; }

  // Whether any write has failed so far.
  bool failed() const { return error_.load() != 0; }
  // Why the first write failed, as the system puts it; empty when none did.
  std::string reason() const;

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;
  // Writes out the buffer; false once anything failed.
  bool flushBuffer();
  bool writeAll(const char* bytes, std::size_t count);

  int fd_;
  std::function<void()> onFailure_;
  std::atomic<int> error_{0};
  std::unique_ptr<char[]> buffer_;
  std::ostream stream_;
};

}  // namespace strivora::host
