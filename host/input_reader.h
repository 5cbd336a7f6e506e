// Reading the host's input (standard input, or a file a command names) with a
// bound on how much of it is held, and giving up as soon as a stop is asked
// for (StopSignals), also while no input comes. A line or a file past its
// bound is refused with a status of its own instead of growing until the
// process is killed.
//
// Thread-safety: one reader is used by one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/stop_signals.h"

namespace strivora::host {

// The most a bridge request line or a value (read from a file, or one of an
// import file's) may hold, and the most an import file may hold.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxImportBytes = std::size_t{256} << 20;

class InputReader {
 public:
  enum class Status {
    kOk,
    kEnd,       // readLine(): the input ended before another line
    kTooLarge,  // past the limit; what was read of it is dropped
    kStopped,   // a stop was asked for; nothing more is read
    kFailed,    // the system refused to read: see reason()
  };

  // Reads `fd` (left open) and watches `stop`; both must outlive the reader.
  InputReader(int fd, const StopSignals& stop);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  int fd() const { return fd_; }
  const StopSignals& stopSignals() const { return stop_; }
  bool stopRequested() const { return stop_.stopRequested(); }

  // The next line, without its line end (a last line without one counts),
  // as a view into the reader's buffer: valid until the next call, and
  // readable for kLinePadding bytes past its end (room for a parser that
  // reads ahead, platform::kJsonPadding). A line longer than `limit` bytes
  // is read to its end and dropped: kTooLarge, and the next call reads the
  // line after it.
  Status readLine(std::string_view& line, std::size_t limit);
  static constexpr std::size_t kLinePadding = 64;

  // Everything up to the end of the input, when it is at most `limit` bytes.
  Status readAll(std::string& content, std::size_t limit);

  // Why the last kFailed came, as the system puts it.
  const std::string& reason() const { return reason_; }

 private:
  // Appends what the next read gives to what buffer_ holds, growing it
  // towards `limit`; kEnd at the end of input.
  Status fill(std::size_t limit);
  // How many bytes are left to read when the input is a file; else 0.
  std::size_t fileBytesLeft() const;
  // Drops what was handed out (up to start_) from the buffer.
  void dropRead();

  int fd_;
  const StopSignals& stop_;
  std::string buffer_;       // room to read into; the first filled_ bytes are read
  std::size_t filled_ = 0;   // bytes read, handed out up to start_
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line end
  bool ended_ = false;
  std::string reason_;
};

// Reads all of `source`, a file, or `standardInput` for "-", when it is at
// most `limit` bytes. The reason of a kFailed goes to `reason`.
InputReader::Status readSource(const std::string& source, InputReader& standardInput,
                               std::size_t limit, std::string& content, std::string& reason);

}  // namespace strivora::host
