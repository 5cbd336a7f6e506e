// The script framework's log channel and the system log. Implementations are
// safe to call from any thread; a line is written whole, its control
// characters escaped (asOneLogLine).
#pragma once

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

}  // namespace strivora::platform
