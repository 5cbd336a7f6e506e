// The script framework's log channel and the system log, and the desktop
// host's ones. Implementations are safe to call from any thread; a line is
// written whole, its control characters escaped (asOneLogLine).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace strivora::platform {

// The log channel's levels, from the lowest up.
enum class LogLevel { kTrace, kInfo, kWarning, kError };

std::string_view logLevelName(LogLevel level);

// `text` as one line of a log: every control character (line feed, carriage
// return, tab, escape, ...) written as \n, \r, \t or \xHH, so that one event
// is one line and no text can forge another or drive a terminal.
std::string asOneLogLine(std::string_view text);

// What a "%@" placeholder prints for a missing object.
inline constexpr std::string_view kNullDescription = "(null)";

class LogChannel {
 public:
  virtual ~LogChannel() = default;
  virtual void log(LogLevel level, std::string_view text) = 0;
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(std::string_view text) = 0;
};

// The desktop host's log channel: each line goes to standard error as
// "[strivora] [<level>] <text>", for people watching the process (standard
// output carries only bridge answers). A mutex keeps each call's line whole.
class StderrLogChannel final : public LogChannel {
 public:
  void log(LogLevel level, std::string_view text) override;

 private:
  std::mutex mutex_;
};

// The desktop host's system log: syslog(3), under the identity "strivora",
// facility LOG_USER, priority LOG_WARNING (what the store sends there are
// failures it went on after). Instances share the process's one connection.
class SyslogSystemLog final : public SystemLog {
 public:
  SyslogSystemLog();
  void write(std::string_view text) override;
};

}  // namespace strivora::platform
